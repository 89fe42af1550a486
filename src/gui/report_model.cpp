/*
 * Supplies the cells of the report lists: shared row images, lock-state colours adjusted to reach
 * readable contrast on the palette, and ReportModel, which serves rows of texts as table cells. A
 * row may have a badge column with its own image, tip and default text colour, and a time column
 * whose text is rebuilt from the stored seconds on each read. While any row shows a time, a
 * one-minute timer tells the views to repaint those columns, so the "ago" part keeps counting.
 * SetRows replaces the rows in one reset, SameRows compares them, SortRows reorders them and moves
 * persistent indexes along, and badges are set row by row with SetBadge before BadgeColumnChanged
 * tells the views once.
 */
#include "gui/report_model.h"

#include "gui/app_context.h"
#include "store/activity_journal.h"
#include "store/time_text.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <numeric>

// The images live in this library's resource file; a static library must register it itself.
static void InitListImages() {
  // Q_INIT_RESOURCE must be used outside any namespace, hence this helper.
  Q_INIT_RESOURCE(projwin);
}

namespace vokgui {

const QIcon& ListImage(int index) {
  // The static initialiser registers the resource once, on the first call, before the icons are
  // loaded from it.
  static const bool registered = (InitListImages(), true);
  (void)registered;
  static const QIcon images[3] = {QIcon(QStringLiteral(":/vok/images/page.png")),
                                  QIcon(QStringLiteral(":/vok/images/form.png")),
                                  QIcon(QStringLiteral(":/vok/images/unit.png"))};
  static const QIcon none;
  // An index out of range, including the -1 of a row without an image, gives a null icon.
  if (index < 0 || index > 2) return none;
  return images[index];
}

QColor RowColourValue(vok::RowColour colour) {
  switch (colour) {
    case vok::RowColour::Red:
      return QColor(255, 0, 0);
    case vok::RowColour::Blue:
      return QColor(0, 0, 255);
    case vok::RowColour::Black:
      break;
  }
  return QColor(0, 0, 0);
}

namespace {

// Relative luminance: each sRGB channel is linearised, then weighted; white gives 1 and black
// gives 0.
double Luminance(const QColor& colour) {
  auto linear = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

// Per-channel linear blend: t 0 gives from and 1 gives to; red halfway to black is (0.5,0,0).
QColor Mix(const QColor& from, const QColor& to, double t) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

bool IsDark(const QColor& background) {
  // Dark when white text stands out more than black text.
  return ContrastRatio(background, Qt::white) > ContrastRatio(background, Qt::black);
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  double la = Luminance(a), lb = Luminance(b);
  // The lighter colour goes on top so the ratio is at least 1; white on black gives 1.05/0.05 =
  // 21.
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

QColor ReadableOn(const QColor& colour, const QColor& background) {
  constexpr double kMinimum = 4.5;
  // Pure red on white gives about 1.05/0.2626 ≈ 4.0, below the minimum, so it is mixed towards
  // black.
  if (ContrastRatio(colour, background) >= kMinimum) return colour;
  const QColor target = IsDark(background) ? QColor(Qt::white) : QColor(Qt::black);
  // Fifty steps of 2% each, so the first mix that reaches 4.5 is the smallest change. Step 50 is
  // the target itself, and the target is also returned when no step passes.
  for (int step = 1; step <= 50; ++step) {
    const QColor mixed = Mix(colour, target, step / 50.0);
    if (ContrastRatio(mixed, background) >= kMinimum) return mixed;
  }
  return target;
}

QColor RowTextColour(vok::RowColour colour, const QPalette& palette) {
  const QColor background = palette.color(QPalette::Active, QPalette::Base);
  const QColor text = palette.color(QPalette::Active, QPalette::Text);
  // Asked for every painted cell: the three colours of the last palette are kept.
  static QRgb cachedBackground = 0, cachedText = 0;
  static QColor cached[3];
  static bool valid = false;
  if (!valid || cachedBackground != background.rgba() || cachedText != text.rgba()) {
    for (vok::RowColour each : {vok::RowColour::Black, vok::RowColour::Red, vok::RowColour::Blue}) {
      QColor nominal = RowColourValue(each);
      // On a dark background black would be unreadable, so the palette's text colour stands in for
      // it.
      if (each == vok::RowColour::Black && IsDark(background)) nominal = text;
      cached[static_cast<int>(each)] = ReadableOn(nominal, background);
    }
    cachedBackground = background.rgba();
    cachedText = text.rgba();
    valid = true;
  }
  return cached[static_cast<int>(colour)];
}

ReportModel::ReportModel(QStringList captions, QObject* parent)
    : QAbstractTableModel(parent), captions_(std::move(captions)) {
  // Created stopped; SetRows starts it only when a row has a time.
  clock_ = new QTimer(this);
  clock_->setInterval(60 * 1000);
  // The "ago" text changes by the minute, so a very coarse timer is enough.
  clock_->setTimerType(Qt::VeryCoarseTimer);
  connect(clock_, &QTimer::timeout, this, &ReportModel::TimesChanged);
}

int ReportModel::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReportModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QString ReportModel::Text(int row, int column) const {
  return DisplayText(RowAt(row), column);
}

QString ReportModel::DisplayText(const Row& row, int column) {
  // A column past the row's texts reads as empty.
  const QString text = column < row.texts.size() ? row.texts[column] : QString();
  if (column != row.timeColumn) return text;
  // The time text is rebuilt on every read and spliced in at timeAt, so the "ago" part is always
  // current.
  return text.left(row.timeAt) + TimeAndAgoText(row.time, vok::NowSeconds()) + text.mid(row.timeAt);
}

// Rows with times in columns 3 and 5 make one rectangle of columns 3 to 5 for all rows; with no
// time column left, the timer stops.
void ReportModel::TimesChanged() {
  int first = -1, last = -1;
  for (const Row& row : rows_) {
    if (row.timeColumn < 0) continue;
    first = first < 0 ? row.timeColumn : std::min(first, row.timeColumn);
    last = std::max(last, row.timeColumn);
  }
  if (first < 0) {
    clock_->stop();
    return;
  }
  emit dataChanged(index(0, first), index(rowCount() - 1, last), {Qt::DisplayRole});
}

QVariant ReportModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = RowAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return Text(index.row(), index.column());
    case Qt::DecorationRole:
      // The row image is shown only in column 0.
      if (index.column() == 0 && row.image >= 0) return ListImage(row.image);
      if (index.column() == row.badgeColumn && !row.badge.isNull()) return row.badge;
      return {};
    case Qt::ToolTipRole:
      // A badge's tip is its column's; a row without a badge column has one tip for the row.
      if (row.badgeColumn < 0 || index.column() == row.badgeColumn) {
        if (!row.toolTip.isEmpty()) return row.toolTip;
      }
      return {};
    case Qt::ForegroundRole:
      // The badge column gives no foreground, so the view uses the palette's text colour there.
      if (index.column() == row.badgeColumn) return {};
      // Uses the application palette, not the view's.
      return RowTextColour(row.colour, QGuiApplication::palette());
    default:
      return {};
  }
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < captions_.size())
    return captions_[section];
  return {};
}

Qt::ItemFlags ReportModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Cells can be selected but not edited.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ReportModel::SetRows(std::vector<Row> rows) {
  // Swapping the rows between the reset calls lets views drop their indexes and redraw once.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  const bool times =
      std::any_of(rows_.begin(), rows_.end(), [](const Row& row) { return row.timeColumn >= 0; });
  // QTimer::start would restart a running timer and delay its next tick, so it is called only when
  // the timer is inactive.
  if (times && !clock_->isActive()) {
    clock_->start();
  } else if (!times) {
    clock_->stop();
  }
}

bool ReportModel::SameRows(const std::vector<Row>& rows) const {
  if (rows.size() != rows_.size()) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& a = rows[i];
    const Row& b = rows_[i];
    if (a.image != b.image || a.colour != b.colour || a.badgeColumn != b.badgeColumn) return false;
    if (a.timeColumn != b.timeColumn || a.timeAt != b.timeAt || a.time != b.time) return false;
    // The tip counts only for rows without a badge column, because a badge's tip, like its text,
    // is set by SetBadge.
    if (a.badgeColumn < 0 && a.toolTip != b.toolTip) return false;
    const int columns = static_cast<int>(std::max(a.texts.size(), b.texts.size()));
    for (int column = 0; column < columns; ++column) {
      if (column == a.badgeColumn) continue;
      // Missing texts count as empty, so {"1","a"} equals {"1","a",""}.
      const QString ta = column < a.texts.size() ? a.texts[column] : QString();
      const QString tb = column < b.texts.size() ? b.texts[column] : QString();
      if (ta != tb) return false;
    }
  }
  return true;
}

// Sorts a permutation of indexes rather than the rows, so the mapping from old to new places is
// known for the persistent indexes.
void ReportModel::SortRows(const std::function<bool(const Row&, const Row&)>& less) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> order(rows_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return less(rows_[static_cast<size_t>(a)], rows_[static_cast<size_t>(b)]);
  });
  std::vector<int> newPosition(rows_.size());
  std::vector<Row> sorted;
  sorted.reserve(rows_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // Maps each old row to its new place; for example, order {2,0,1} gives newPosition {1,2,0}.
    newPosition[static_cast<size_t>(order[i])] = static_cast<int>(i);
    sorted.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
  }
  rows_ = std::move(sorted);
  // Persistent indexes, such as a selection, are remapped between the two layout signals.
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& index : from)
    to.append(this->index(newPosition[static_cast<size_t>(index.row())], index.column()));
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ReportModel::SetCaption(int column, const QString& caption) {
  // A column out of range or an unchanged caption emits nothing.
  if (column < 0 || column >= captions_.size() || captions_[column] == caption) return;
  captions_[column] = caption;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void ReportModel::SetBadge(int row, int column, const QString& text, const QIcon& badge,
                           const QString& toolTip) {
  // row must be valid; texts is padded with empty strings up to column.
  Row& r = rows_[static_cast<size_t>(row)];
  while (r.texts.size() <= column) r.texts << QString();
  r.texts[column] = text;
  r.badgeColumn = column;
  r.badge = badge;
  r.toolTip = toolTip;
}

void ReportModel::BadgeColumnChanged(int column) {
  // Skipped on an empty list, where index(0, column) would be invalid.
  if (rows_.empty()) return;
  // All four roles that a badge affects are signalled, for every row at once.
  emit dataChanged(index(0, column), index(rowCount() - 1, column),
                   {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole, Qt::ForegroundRole});
}

QString TimeAndAgoText(std::int64_t seconds, std::int64_t now) {
  const QString time = Q(vok::LocalTimeText(seconds));
  const std::optional<vok::Ago> ago = vok::AgoOf(seconds, now);
  if (!ago) return time;  // a clock ahead of ours: no "ago" to tell
  QString agoText;
  switch (ago->unit) {
    case vok::Ago::Unit::JustNow:
      agoText = QCoreApplication::translate("vokgui::Times", "just now");
      break;
    case vok::Ago::Unit::Minutes:
      agoText = QCoreApplication::translate("vokgui::Times", "%1 min ago").arg(ago->count);
      break;
    case vok::Ago::Unit::Hours:
      agoText = QCoreApplication::translate("vokgui::Times", "%1 h ago").arg(ago->count);
      break;
    case vok::Ago::Unit::Days:
      agoText = QCoreApplication::translate("vokgui::Times", "%1 d ago").arg(ago->count);
      break;
  }
  // The local time is followed by the "ago" part in brackets, for example " (2 h ago)".
  return time + QStringLiteral(" (") + agoText + QLatin1Char(')');
}

// A text that vok::ParseUtcTime cannot read is shown as it stands, and the row gets no time
// column.
void TimeCell(const std::string& utcText, ReportModel::Row& row, int column) {
  while (row.texts.size() <= column) row.texts << QString();
  const std::optional<std::int64_t> seconds = vok::ParseUtcTime(utcText);
  if (!seconds) {
    row.texts[column] = Q(utcText);
    return;
  }
  // The cell text is emptied and the time goes at position 0, so DisplayText shows the time with
  // its "ago" part alone.
  row.texts[column].clear();
  row.timeColumn = column;
  row.timeAt = 0;
  row.time = *seconds;
}

}  // namespace vokgui
