/*
 * Turns a vok::WorkStatus into what the work list shows. BadgeKindOf picks one badge kind, and
 * StatusBadge draws the icon for that kind and caches it. StatusColumnText gives the short column
 * text and StatusToolTip the full tip, one line per fact. All texts go through the StatusTexts
 * translation context, so they follow the user's language.
 */
#include "gui/status_badge.h"

#include "gui/app_context.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>

#include <map>

namespace vokgui {

namespace {

// The translation context of the status column's texts.
struct StatusTexts {
  // Provides tr() with the translation context "vokgui::StatusTexts" for the functions below.
  Q_DECLARE_TR_FUNCTIONS(vokgui::StatusTexts)
};

}  // namespace

BadgeKind BadgeKindOf(const vok::WorkStatus& status) {
  // Missing and unreadable files win over every lock or version fact, and an unarchived file never
  // gets any other badge.
  switch (status.state) {
    case vok::WorkState::Missing:
    case vok::WorkState::Unreadable:
      return BadgeKind::Trouble;
    case vok::WorkState::NotArchived:
      return BadgeKind::NotArchived;
    default:
      break;
  }
  // The order of the checks settles ties. Another user's lock shows only while the user holds
  // none, writable-without-lock wins over one's own check-out, and a check-out wins over modified
  // and newer. Example: a modified file the user checked out shows CheckedOut.
  if (!status.otherUser.empty() && status.myLock.empty()) return BadgeKind::LockedByOther;
  if (status.writableNotLocked) return BadgeKind::WritableNotLocked;
  if (!status.myLock.empty()) return BadgeKind::CheckedOut;
  if (status.state == vok::WorkState::Modified) return BadgeKind::Modified;
  if (status.newer) return BadgeKind::Newer;
  return BadgeKind::Unchanged;
}

QIcon StatusBadge(BadgeKind kind) {
  // Each kind is drawn once per process and then served from this map.
  static std::map<BadgeKind, QIcon> made;
  if (auto found = made.find(kind); found != made.end()) return found->second;
  struct Look {
    QColor fill;
    QString sign;
  };
  const Look look = [kind]() -> Look {
    switch (kind) {
      case BadgeKind::NotArchived:
        return {QColor(110, 110, 120), QStringLiteral("?")};
      case BadgeKind::Unchanged:
        return {QColor(30, 130, 60), QStringLiteral("=")};
      case BadgeKind::Newer:
        return {QColor(120, 80, 180), QString(QChar(0x2191))};
      case BadgeKind::Modified:
        return {QColor(200, 110, 0), StatusTexts::tr("M", "badge of a modified file")};
      case BadgeKind::CheckedOut:
        return {QColor(30, 100, 210), StatusTexts::tr("C", "badge of a file you checked out")};
      case BadgeKind::LockedByOther:
        return {QColor(200, 40, 40), StatusTexts::tr("L", "badge of a file another user locked")};
      case BadgeKind::WritableNotLocked:
        return {QColor(170, 50, 140),
                StatusTexts::tr("W", "badge of a writable file you hold no lock of")};
      case BadgeKind::Trouble:
        break;
    }
    // BadgeKind::Trouble falls through to here and gets the red "!".
    return {QColor(200, 40, 40), QStringLiteral("!")};
  }();
  QIcon icon;
  // A 16-pixel and a 32-pixel image both go into the icon, so QIcon can pick between them by the
  // size asked for.
  for (int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is size / 16 wide (1 pixel at 16, 2 at 32) in a darker shade of the fill; the
    // half-pixel inset keeps it inside the pixmap.
    painter.setPen(QPen(look.fill.darker(140), size / 16.0));
    painter.setBrush(look.fill);
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    QFont font = painter.font();
    font.setBold(true);
    // The sign is 11/16 of the badge high: 11 pixels at 16 and 22 at 32.
    font.setPixelSize(size * 11 / 16);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, look.sign);
    painter.end();
    icon.addPixmap(pixmap);
  }
  made.emplace(kind, icon);
  return icon;
}

// The text vok-cli's status shows (vok::WorkStatusText), in the user's language.
QString StatusColumnText(const vok::WorkStatus& status) {
  // held tells whether any lock, the user's or another's, appears in the text; that decides
  // whether an unchanged file's version needs naming.
  const bool held = !status.myLock.empty() || !status.otherUser.empty();
  QString word;
  switch (status.state) {
    case vok::WorkState::NotArchived:
      word = StatusTexts::tr("not archived");
      break;
    // Example: checked out at "1.3" with bytes equal to "1.3" gives "Checked out 1.3, unchanged",
    // while bytes equal to "1.2" give "Checked out 1.3, unchanged (1.2)". The version compared is
    // the user's lock, else the other user's locked version.
    case vok::WorkState::Unchanged:
      // The version is named unless it is the one the lock shown names already.
      word = !held || status.equalVersion !=
                          (status.myLock.empty() ? status.otherVersion : status.myLock)
                 ? StatusTexts::tr("unchanged (%1)").arg(Q(status.equalVersion))
                 : StatusTexts::tr("unchanged");
      break;
    case vok::WorkState::Modified:
      word = StatusTexts::tr("modified");
      break;
    case vok::WorkState::Missing:
      word = StatusTexts::tr("missing");
      break;
    case vok::WorkState::Unreadable:
      word = StatusTexts::tr("unreadable");
      break;
  }
  QString text;
  // Only one of these branches runs: writable-without-lock first, then the user's check-out, then
  // another user's lock. In each, word comes after a comma and keeps its lower case.
  if (status.writableNotLocked) {
    text = StatusTexts::tr("Writable, not locked");
    if (!status.otherUser.empty()) {
      text +=
          StatusTexts::tr("; locked by %1 (%2)").arg(Q(status.otherUser), Q(status.otherVersion));
    }
    text += QStringLiteral(", ") + word;
  } else if (!status.myLock.empty()) {
    text = StatusTexts::tr("Checked out %1, %2").arg(Q(status.myLock), word);
  } else if (!status.otherUser.empty()) {
    text = StatusTexts::tr("Locked by %1 (%2), %3")
               .arg(Q(status.otherUser), Q(status.otherVersion), word);
  } else {
    text = word;
    // Only a status with no lock starts with word, so only here is its first letter capitalised;
    // an empty word leaves the text empty.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
  }
  // The newer-revision note is appended after whichever branch ran.
  if (status.newer) text += StatusTexts::tr(", %1 is newer").arg(Q(status.latestVersion));
  return text;
}

QString StatusToolTip(const vok::WorkStatus& status) {
  // One sentence per fact, joined by line breaks in a fixed order: state, own lock, other lock,
  // writable warning, latest revision.
  QStringList lines;
  switch (status.state) {
    case vok::WorkState::NotArchived:
      lines << StatusTexts::tr("No revision of this file is in the archive.");
      break;
    case vok::WorkState::Unchanged:
      lines << StatusTexts::tr("Its bytes equal revision %1.").arg(Q(status.equalVersion));
      break;
    case vok::WorkState::Modified:
      lines << StatusTexts::tr("Its bytes equal no revision in the archive.");
      break;
    case vok::WorkState::Missing:
      lines << StatusTexts::tr("It is not in the work directory.");
      break;
    case vok::WorkState::Unreadable:
      lines << StatusTexts::tr("It could not be read: %1.").arg(Q(status.error));
      break;
  }
  if (!status.myLock.empty())
    lines << StatusTexts::tr("You have checked out version %1.").arg(Q(status.myLock));
  if (!status.otherUser.empty()) {
    lines << StatusTexts::tr("%1 has locked version %2.")
                 .arg(Q(status.otherUser), Q(status.otherVersion));
  }
  if (status.writableNotLocked) {
    lines << (status.otherUser.empty()
                  ? StatusTexts::tr("It is writable, but you hold no lock of it.")
                  : StatusTexts::tr("It is writable, but you hold no lock of it: checking it in "
                                    "would compete with %1.")
                        .arg(Q(status.otherUser)));
  }
  if (status.newer)
    lines
        << StatusTexts::tr("A newer revision is in the archive: %1.").arg(Q(status.latestVersion));
  // The latest revision appears once: either as the newer-revision line above or here as plain
  // information.
  if (!status.latestVersion.empty() && !status.newer)
    lines << StatusTexts::tr("Latest revision: %1.").arg(Q(status.latestVersion));
  return lines.join(QLatin1Char('\n'));
}

}  // namespace vokgui
