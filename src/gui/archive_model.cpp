#include "gui/archive_model.h"

#include "gui/app_context.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <numeric>

// The images live in this library's resource file; a static library must register it itself.
static void InitListImages() {
  Q_INIT_RESOURCE(projwin);
}

namespace vokgui {

const QIcon& ListImage(int index) {
  static const bool registered = (InitListImages(), true);
  (void)registered;
  static const QIcon images[3] = {QIcon(QStringLiteral(":/vok/images/page.png")),
                                  QIcon(QStringLiteral(":/vok/images/form.png")),
                                  QIcon(QStringLiteral(":/vok/images/unit.png"))};
  static const QIcon none;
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

double Luminance(const QColor& colour) {
  auto linear = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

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
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

QColor ReadableOn(const QColor& colour, const QColor& background) {
  constexpr double kMinimum = 4.5;
  if (ContrastRatio(colour, background) >= kMinimum) return colour;
  const QColor target = IsDark(background) ? QColor(Qt::white) : QColor(Qt::black);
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
    : QAbstractTableModel(parent), captions_(std::move(captions)) {}

int ReportModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReportModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QString ReportModel::Text(int row, int column) const {
  const Row& r = RowAt(row);
  return column < r.texts.size() ? r.texts[column] : QString();
}

QVariant ReportModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = RowAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return Text(index.row(), index.column());
    case Qt::DecorationRole:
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
      if (index.column() == row.badgeColumn) return {};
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
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ReportModel::SetRows(std::vector<Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

bool ReportModel::SameRows(const std::vector<Row>& rows) const {
  if (rows.size() != rows_.size()) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& a = rows[i];
    const Row& b = rows_[i];
    if (a.image != b.image || a.colour != b.colour || a.badgeColumn != b.badgeColumn) return false;
    if (a.badgeColumn < 0 && a.toolTip != b.toolTip) return false;
    const int columns = static_cast<int>(std::max(a.texts.size(), b.texts.size()));
    for (int column = 0; column < columns; ++column) {
      if (column == a.badgeColumn) continue;
      const QString ta = column < a.texts.size() ? a.texts[column] : QString();
      const QString tb = column < b.texts.size() ? b.texts[column] : QString();
      if (ta != tb) return false;
    }
  }
  return true;
}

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
    newPosition[static_cast<size_t>(order[i])] = static_cast<int>(i);
    sorted.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
  }
  rows_ = std::move(sorted);
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& index : from)
    to.append(this->index(newPosition[static_cast<size_t>(index.row())], index.column()));
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ReportModel::SetCaption(int column, const QString& caption) {
  if (column < 0 || column >= captions_.size() || captions_[column] == caption) return;
  captions_[column] = caption;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void ReportModel::SetBadge(int row, int column, const QString& text, const QIcon& badge,
                           const QString& toolTip) {
  Row& r = rows_[static_cast<size_t>(row)];
  while (r.texts.size() <= column) r.texts << QString();
  r.texts[column] = text;
  r.badgeColumn = column;
  r.badge = badge;
  r.toolTip = toolTip;
}

void ReportModel::BadgeColumnChanged(int column) {
  if (rows_.empty()) return;
  emit dataChanged(index(0, column), index(rowCount() - 1, column),
                   {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole, Qt::ForegroundRole});
}

QString ArchiveLocksTip(const vok::ArchiveRow& row) {
  if (row.locks.empty()) return QString();
  QStringList lines;
  lines << QCoreApplication::translate("vokgui::ArchiveList", "Locks of %1:").arg(Q(row.fileName));
  for (const vok::RowLock& lock : row.locks) {
    lines << QCoreApplication::translate("vokgui::ArchiveList", "%1 locked by %2")
                 .arg(Q(lock.Version()), Q(lock.user));
  }
  return lines.join(QLatin1Char('\n'));
}

QString LockAgeText(std::int64_t seconds) {
  const auto translated = [](const char* text) {
    return QCoreApplication::translate("vokgui::ArchiveList", text);
  };
  static const char* const kJustNow = QT_TRANSLATE_NOOP("vokgui::ArchiveList", "just now");
  struct Unit {
    std::int64_t seconds;
    const char* one;
    const char* many;
  };
  static constexpr Unit kUnits[] = {
      {86400, QT_TRANSLATE_NOOP("vokgui::ArchiveList", "1 day"),
       QT_TRANSLATE_NOOP("vokgui::ArchiveList", "%1 days")},
      {3600, QT_TRANSLATE_NOOP("vokgui::ArchiveList", "1 hour"),
       QT_TRANSLATE_NOOP("vokgui::ArchiveList", "%1 hours")},
      {60, QT_TRANSLATE_NOOP("vokgui::ArchiveList", "1 minute"),
       QT_TRANSLATE_NOOP("vokgui::ArchiveList", "%1 minutes")},
  };
  for (const Unit& unit : kUnits) {
    if (seconds < unit.seconds) continue;
    const std::int64_t count = seconds / unit.seconds;
    return count == 1 ? translated(unit.one) : translated(unit.many).arg(count);
  }
  return translated(kJustNow);
}

QString LockDetailText(const vok::LockDetail& detail, std::int64_t now) {
  if (!detail.known) return {};
  const std::int64_t since = vok::ParseUtcTime(detail.since).value_or(now);
  const QString local = QDateTime::fromSecsSinceEpoch(since).toLocalTime().toString(
      QStringLiteral("yyyy-MM-dd HH:mm"));
  QString text = QCoreApplication::translate("vokgui::ArchiveList", "since %1 (%2), on %3")
                     .arg(local, LockAgeText(now - since), Q(detail.host));
  if (!detail.comment.empty()) {
    text +=
        QCoreApplication::translate("vokgui::ArchiveList", ", reason: %1").arg(Q(detail.comment));
  }
  return text;
}

ReportModel::Row ArchiveModelRow(const vok::ArchiveRow& row, const std::string& lockDetail) {
  ReportModel::Row r;
  r.texts = {QString::number(row.number), Q(row.fileName), Q(row.version), Q(row.lockText),
             Q(row.description),          Q(row.label),    Q(lockDetail)};
  r.image = row.image;
  r.colour = vok::ArchiveRowColour(row.lockText);
  r.toolTip = ArchiveLocksTip(row);
  return r;
}

ReportModel::Row WorkModelRow(const vok::WorkRow& row) {
  ReportModel::Row r;
  r.texts = {QString::number(row.number), Q(row.fileName),
             row.readOnly ? QStringLiteral("R") : QString(), QString()};
  r.image = 0;
  r.badgeColumn = 3;
  return r;
}

ReportModel::Row MemberModelRow(const vok::MemberRow& row, const std::string& checkedInBy,
                                const std::string& checkedInAt) {
  ReportModel::Row r;
  r.texts = {QString::number(row.number), Q(row.fileName), Q(row.version), Q(row.lock),
             Q(row.description),          Q(row.label),    Q(checkedInBy), Q(checkedInAt)};
  r.image = row.image;
  r.colour = vok::MemberRowColour(row.lock);
  return r;
}

QStringList ArchiveColumnCaptions() {
  return {QStringLiteral("File"),
          QStringLiteral("File"),
          QStringLiteral("Version"),
          QStringLiteral("Locked by"),
          QStringLiteral("Description"),
          QStringLiteral("Label"),
          QCoreApplication::translate("vokgui::ArchiveColumns", "Lock details")};
}

QStringList WorkColumnCaptions() {
  // The status column is this program's own: its caption is translated, the others are not.
  return {QStringLiteral("File"), QStringLiteral("File"), QStringLiteral("Attrib"),
          QCoreApplication::translate("vokgui::WorkColumns", "Status")};
}

QStringList MemberColumnCaptions() {
  return {QStringLiteral("File"),
          QStringLiteral("FileName"),
          QStringLiteral("Version"),
          QStringLiteral("Locked by"),
          QStringLiteral("Description"),
          QStringLiteral("Label"),
          QCoreApplication::translate("vokgui::MemberColumns", "Checked in by"),
          QCoreApplication::translate("vokgui::MemberColumns", "Checked in at")};
}

}  // namespace vokgui
