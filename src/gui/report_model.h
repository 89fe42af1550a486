// Table models behind the report lists of the project and member archive windows.
//
// The lists are models, not widget items, so that an archive of tens of thousands of files
// fills and scrolls without delay. Each row keeps the texts of its columns (column 0 is the
// row's caption, the running number), its small image and its text colour; the model gives
// them to the view as DisplayRole, DecorationRole (column 0 only) and ForegroundRole.
#pragma once

#include "project/archive_rows.h"
#include "project/work_files.h"
#include "store/activity_journal.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vokgui {

// The columns the design gives the archive and member lists; the program's own follow them.
inline constexpr int kDesignedColumns = 6;

// The three small images shared by both lists of a project window and the member archive
// window: 0 a plain page, 1 a window outline with the emblem, 2 a page with the emblem.
const QIcon& ListImage(int index);

// Black, red RGB(255,0,0) or blue RGB(0,0,255): the colours a row's lock state names.
QColor RowColourValue(vok::RowColour colour);

// The WCAG contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);
// colour, or the nearest mix of it with black (on a light background) or white (on a dark one)
// that has a contrast of at least 4.5:1 with background: a colour keeps its hue and stays
// readable on any palette.
QColor ReadableOn(const QColor& colour, const QColor& background);
// The text colour of a row of this lock state on palette: on a light palette black, red and
// blue (red a little darker where pure red would not reach 4.5:1 on the list's ground); on a dark
// one the palette's text colour, a light red and a light blue.
QColor RowTextColour(vok::RowColour colour, const QPalette& palette);

// A report list: a fixed set of column captions and rows of texts.
class ReportModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Row {
    QStringList texts;  // one text per column; texts[0] is the caption
    int image = -1;     // -1: none
    vok::RowColour colour = vok::RowColour::Black;
    // A column of its own (the status of the work list): its image and tip, its text in the
    // palette's text colour instead of the row's. -1: none.
    int badgeColumn = -1;
    QIcon badge;
    QString toolTip;
    // A time shown in the user's zone with how long ago it was ("2026-12-13 09:12 (2 h ago)"),
    // inserted into texts[timeColumn] at timeAt; the "ago" part is kept up to date while the
    // list is shown. -1: none.
    int timeColumn = -1;
    int timeAt = 0;
    std::int64_t time = 0;  // seconds since the epoch
  };

  explicit ReportModel(QStringList captions, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Replaces every row in one reset (the views redraw once).
  void SetRows(std::vector<Row> rows);
  void Clear() { SetRows({}); }
  // Whether rows would show what the model shows now (the badge column's own text aside, which
  // comes later from elsewhere): a rebuild that finds nothing changed then leaves the view alone.
  bool SameRows(const std::vector<Row>& rows) const;

  const Row& RowAt(int row) const { return rows_[static_cast<size_t>(row)]; }
  QString Text(int row, int column) const;
  // The text a row shows in column now (its time, if any, put in).
  static QString DisplayText(const Row& row, int column);
  // The colour the row's lock state names (RowColourValue); the view shows it as RowTextColour
  // on the application's palette.
  QColor Colour(int row) const { return RowColourValue(RowAt(row).colour); }

  // Reorders the rows by less (a strict weak order; equal rows keep their order). Rows move
  // whole: their texts, numbers, images and colours go with them, and so do persistent indexes
  // (a selection stays on its rows).
  void SortRows(const std::function<bool(const Row&, const Row&)>& less);

  void SetCaption(int column, const QString& caption);

  // Sets the text, image and tip of the badge column of a row without telling the views;
  // BadgeColumnChanged then tells them once for all rows.
  void SetBadge(int row, int column, const QString& text, const QIcon& badge,
                const QString& toolTip);
  void BadgeColumnChanged(int column);

 private:
  void TimesChanged();

  QStringList captions_;
  std::vector<Row> rows_;
  QTimer* clock_ = nullptr;  // runs while a row shows a time: "ago" goes on counting
};

// The tip of an archive row: every lock of the file, one line each ("1.2 locked by bob"); empty
// without locks.
QString ArchiveLocksTip(const vok::ArchiveRow& row);

// Rows of the three lists, built from the project layer's rows.
// The archive row with its lock's details (LockDetailCell) in the column after the designed
// ones.
ReportModel::Row ArchiveModelRow(const vok::ArchiveRow& row,
                                 const vok::LockDetail* lockDetail = nullptr);
// Puts the lock details into a row's column, in the user's language: "since <time>, on <host>,
// reason: <comment>" (no reason part without a comment), the time in the user's zone with how
// long ago (kept up to date by the model), then "requested by ..." for open requests; empty
// when the journal knows nothing of the lock.
void LockDetailCell(const vok::LockDetail& detail, ReportModel::Row& row, int column);
// "2026-12-13 09:12 (2 h ago)": a time of the journal (UTC, to the second) in the user's zone,
// with how long before now it was (vok::AgoOf), in the user's language.
QString TimeAndAgoText(std::int64_t seconds, std::int64_t now);
// Puts the journal time utcText into a row's column (empty text when it is no time).
void TimeCell(const std::string& utcText, ReportModel::Row& row, int column);
ReportModel::Row WorkModelRow(const vok::WorkRow& row);
// The member row with who checked it in and when (empty when the journal does not know).
ReportModel::Row MemberModelRow(const vok::MemberRow& row, const std::string& checkedInBy = {},
                                const std::string& checkedInAt = {});

// Column captions as designed.
// The designed columns, then this program's own (translated): "Lock details" for the archive,
// "Checked in by" and "Checked in at" for the member archive.
QStringList
ArchiveColumnCaptions();  // "File", "File", "Version", "Locked by", "Description", "Label", ...
QStringList WorkColumnCaptions();    // "File", "File", "Attrib", "Status"
QStringList MemberColumnCaptions();  // "File", "FileName", "Version", "Locked by", ...

}  // namespace vokgui
