#include "gui/live_refresh.h"

#include "gui/app_context.h"

#include <QApplication>
#include <QFileInfo>

namespace vokgui {

namespace {

bool SameStamp(const vok::FileStatus& a, const vok::FileStatus& b) {
  return a.kind == b.kind && a.size == b.size && a.modifiedNs == b.modifiedNs &&
         a.changedNs == b.changedNs && a.inode == b.inode && a.device == b.device;
}

}  // namespace

LiveRefresh::LiveRefresh(QObject* parent) : QObject(parent) {
  poll_.setInterval(kPollIntervalMs);
  poll_.setTimerType(Qt::VeryCoarseTimer);  // wakes the process as rarely as possible
  connect(&poll_, &QTimer::timeout, this, &LiveRefresh::PollNow);
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleDelayMs);
  connect(&settle_, &QTimer::timeout, this, &LiveRefresh::Settled);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
    // A file replaced by a rename is no longer watched: watch its new self.
    Rewatch();
    Noticed();
  });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Noticed(); });
}

void LiveRefresh::SetPaths(const QStringList& paths) {
  if (paths == paths_) return;
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  paths_ = paths;
  Rewatch();
  stamps_ = Look();
  if (paths_.isEmpty()) {
    poll_.stop();
  } else if (!poll_.isActive()) {
    poll_.start();
  }
}

void LiveRefresh::Rewatch() {
  QStringList missing;
  for (const QString& path : paths_) {
    if (!watcher_.files().contains(path) && !watcher_.directories().contains(path)) missing << path;
  }
  // Paths that do not exist (yet) are refused by the watcher; the poll covers them.
  for (const QString& path : missing) {
    if (QFileInfo::exists(path)) watcher_.addPath(path);
  }
}

std::vector<vok::FileStatus> LiveRefresh::Look() const {
  std::vector<vok::FileStatus> stamps(static_cast<size_t>(paths_.size()));
  for (int i = 0; i < paths_.size(); ++i) {
    // A path that cannot be looked at reads as missing, which is a stamp of its own.
    static_cast<void>(vok::Fs().PathStatus(S(paths_[i]), true, stamps[static_cast<size_t>(i)]));
  }
  return stamps;
}

void LiveRefresh::PollNow() {
  std::vector<vok::FileStatus> now = Look();
  bool same = now.size() == stamps_.size();
  for (size_t i = 0; same && i < now.size(); ++i) same = SameStamp(now[i], stamps_[i]);
  if (same) return;
  stamps_ = std::move(now);
  Rewatch();
  Noticed();
}

void LiveRefresh::Noticed() {
  if (!settle_.isActive()) settle_.start();
}

void LiveRefresh::Settled() {
  stamps_ = Look();  // what the rebuild will see; the poll then reports only later changes
  if (holds_ > 0 || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
    pending_ = true;
    if (holds_ == 0) settle_.start();  // a modal box ends without telling us: look again later
    return;
  }
  pending_ = false;
  emit changed();
}

void LiveRefresh::Hold() {
  ++holds_;
}

void LiveRefresh::Release() {
  if (holds_ > 0) --holds_;
  if (holds_ == 0 && pending_) Noticed();
}

}  // namespace vokgui
