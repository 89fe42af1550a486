// The table model behind every report list of the windows (the archive, work-file and member
// archive lists, the activity window), with the row images and text colours they share.
//
// The lists are models, not widget items, so that an archive of tens of thousands of files
// fills and scrolls without delay. Each row keeps the texts of its columns (column 0 is the
// row's caption, the running number), its small image and its text colour; the model gives
// them to the view as DisplayRole, DecorationRole (column 0 only) and ForegroundRole.
#pragma once

#include "project/archive_rows.h"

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

// "2026-12-13 09:12 (2 h ago)": a time of the journal (UTC, to the second) in the user's zone,
// with how long before now it was (vok::AgoOf), in the user's language.
QString TimeAndAgoText(std::int64_t seconds, std::int64_t now);
// Puts the journal time utcText into a row's column (empty text when it is no time).
void TimeCell(const std::string& utcText, ReportModel::Row& row, int column);

}  // namespace vokgui
