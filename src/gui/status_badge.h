// How the work list shows a work file's status: a small coloured badge with a sign beside the
// text, so that neither the colour nor the sign alone carries the meaning.
#pragma once

#include "project/work_status.h"

#include <QIcon>
#include <QString>

namespace vokgui {

// The kinds of badge, from the status: what the user most needs to see wins (a lock of another
// user before a change of one's own, a check-out before plain changes).
enum class BadgeKind {
  NotArchived,
  Unchanged,
  Newer,
  Modified,
  CheckedOut,
  LockedByOther,
  WritableNotLocked,
  Trouble
};
BadgeKind BadgeKindOf(const vok::WorkStatus& status);

// 16 x 16: a filled circle in the kind's colour with a white sign ("?", "=", "↑", "M", "C",
// "L", "W", "!"); the colours are dark enough for the white sign and bright enough to be told apart
// on a light or a dark list.
QIcon StatusBadge(BadgeKind kind);

// The text of the status column and its tip (the whole story in words).
QString StatusColumnText(const vok::WorkStatus& status);
QString StatusToolTip(const vok::WorkStatus& status);

}  // namespace vokgui
