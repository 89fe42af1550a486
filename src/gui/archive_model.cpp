/*
 * Turns the project layer's archive, work-file and member rows into ReportModel rows, and supplies
 * the captions of their columns. Each row builder fills the texts in column order, then sets the
 * picture, colour and tip. The columns after the designed ones are filled by LockDetailCell
 * (archive) and TimeCell (member). Lock details leave the time out of the text and record where it
 * goes instead.
 */
#include "gui/archive_model.h"

#include "gui/app_context.h"
#include "store/time_text.h"

#include <QCoreApplication>

namespace vokgui {

// Without locks the tip is empty, so the row gets none; otherwise a heading line comes first, then
// one line per lock, all joined with newlines.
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

namespace {

// The details of a lock the journal explains: "since <time>, on <host>, reason: <comment>".
void KnownLockDetail(const vok::LockDetail& detail, ReportModel::Row& row, int column) {
  // The time goes where the translation has its %1; a host or reason holding "%1" stays as it
  // is.
  const QString format = QCoreApplication::translate("vokgui::ArchiveList", "since %1, on %2");
  // Splitting at %1 lets %2 be replaced in each half separately, so a host containing "%1" is
  // never taken for the time's place. Example: "since %1, on %2" with host h1 gives before "since
  // " and after ", on h1". A translation without %1 is kept whole, and the time goes at its end.
  const int at = format.indexOf(QStringLiteral("%1"));
  QString before = at < 0 ? format : format.left(at);
  QString after = at < 0 ? QString() : format.mid(at + 2);
  before.replace(QStringLiteral("%2"), Q(detail.host));
  after.replace(QStringLiteral("%2"), Q(detail.host));
  QString text = before + after;
  // The comment goes in verbatim at the translation's %1, after the host part.
  if (!detail.comment.empty()) {
    text += QCoreApplication::translate("vokgui::ArchiveList", ", reason: %1")
                .replace(QStringLiteral("%1"), Q(detail.comment));
  }
  row.texts[column] = text;
  // A parsable time is not written into the text. Instead the row records its column, its offset
  // (the length of before, 6 in the example) and its seconds. A time that does not parse is
  // inserted as written at that same offset.
  if (const std::optional<std::int64_t> seconds = vok::ParseUtcTime(detail.since)) {
    row.timeColumn = column;
    row.timeAt = static_cast<int>(before.size());
    row.time = *seconds;
  } else {
    row.texts[column].insert(before.size(), Q(detail.since));
  }
}

}  // namespace

void LockDetailCell(const vok::LockDetail& detail, ReportModel::Row& row, int column) {
  while (row.texts.size() <= column) row.texts << QString();
  row.texts[column].clear();
  if (detail.known) KnownLockDetail(detail, row, column);
  // Each request shows as its user, or as "user (reason)" when it has a reason. For example, bob
  // with reason review and ann without one give "requested by bob (review), ann", after "; " when
  // lock details come first.
  if (!detail.requests.empty()) {
    QStringList askers;
    for (const vok::LockRequest& request : detail.requests) {
      askers << (request.reason.empty()
                     ? Q(request.user)
                     : QStringLiteral("%1 (%2)").arg(Q(request.user), Q(request.reason)));
    }
    QString& text = row.texts[column];
    if (!text.isEmpty()) text += QStringLiteral("; ");
    text += QCoreApplication::translate("vokgui::ArchiveList", "requested by %1")
                .replace(QStringLiteral("%1"), askers.join(QStringLiteral(", ")));
  }
}

ReportModel::Row ArchiveModelRow(const vok::ArchiveRow& row, const vok::LockDetail* lockDetail) {
  ReportModel::Row r;
  r.texts = {QString::number(row.number), Q(row.fileName), Q(row.version), Q(row.lockText),
             Q(row.description),          Q(row.label),    QString()};
  if (lockDetail) LockDetailCell(*lockDetail, r, 6);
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
             Q(row.description),          Q(row.label),    Q(checkedInBy), QString()};
  TimeCell(checkedInAt, r, 7);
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
