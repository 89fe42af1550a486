// The Activity window: the project's activity journal, newest first, with filters by file,
// user and time.
//
// The journal is read when the window opens (from its end, at most kMostEvents events), and
// again whenever it grows (the window follows it as the project window follows its files) and
// on F5; the filters work on what was read and stay as they are.
#pragma once

#include "store/activity_journal.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTreeView;

namespace vokgui {

class ReportModel;

class TfrmActivity : public QDialog {
  Q_OBJECT
 public:
  // The newest events the window keeps; older ones are left out (the window says so).
  static constexpr std::size_t kMostEvents = 100000;

  // fileFilter fills the file filter (the file selected in the archive list).
  TfrmActivity(const std::string& projectPath, const QString& fileFilter = {},
               QWidget* parent = nullptr);

  QLineEdit* txtFile = nullptr;
  QLineEdit* txtUser = nullptr;
  QLineEdit* txtSince = nullptr;  // a date (and time) in UTC: 2026-12-13 or 2026-12-13 08:00
  QTreeView* lvActivity = nullptr;
  QLabel* lblStatus = nullptr;  // how many events are shown, and any trouble reading

  // Shows the events the filters let through (called whenever a filter changes).
  void ApplyFilters();
  // Reads the journal again and shows it through the filters, keeping the current event.
  void Reload();

 private:
  std::string projectPath_;
  std::vector<vok::ActivityEvent> events_;  // newest first
  std::vector<std::uint64_t> shownBegins_;  // where the event of each row begins in the journal
  ReportModel* model_ = nullptr;
  QString readTrouble_;
};

}  // namespace vokgui
