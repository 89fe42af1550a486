// Tells a window when the files its lists show have changed, so that it can rebuild them.
//
// Two ways of noticing, because network file systems (NFS, SMB, sshfs) often send no
// notifications: file-system notifications on the watched paths, and a poll every PollInterval
// that compares each path's size, modification time, change time and inode with the last look
// (a few stat() calls, nothing read). A burst of changes (a command writes a temporary file,
// renames it, removes a lock file) gives one changed() signal, SettleDelay after the first.
//
// While held (a command of the window runs, or any modal box is open), changes are kept and
// reported once the hold ends and no modal box is open, so that a list never changes under a
// question about it.
#pragma once

#include "platform/fs.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace vokgui {

class LiveRefresh : public QObject {
  Q_OBJECT
 public:
  explicit LiveRefresh(QObject* parent = nullptr);

  // Watches exactly these files and directories from now on (missing ones are polled until they
  // appear). The present state of each is the baseline: no signal for what was before.
  void SetPaths(const QStringList& paths);
  const QStringList& Paths() const { return paths_; }

  void Hold();
  void Release();

  // Compares the paths with the last look now (what the poll timer does).
  void PollNow();

  static constexpr int kPollIntervalMs = 3000;
  static constexpr int kSettleDelayMs = 250;

 signals:
  void changed();

 private:
  void Noticed();
  void Settled();
  void Rewatch();
  std::vector<vok::FileStatus> Look() const;

  QFileSystemWatcher watcher_;
  QTimer poll_;
  QTimer settle_;
  QStringList paths_;
  std::vector<vok::FileStatus> stamps_;
  int holds_ = 0;
  bool pending_ = false;
};

}  // namespace vokgui
