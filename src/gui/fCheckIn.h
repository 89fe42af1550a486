// The check-in dialog: version, description, the lock to release, and what becomes of the
// work file. One dialog serves every file of one check-in command.
#pragma once

#include "project/commands.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vokgui {

class TfrmCheckIn : public QDialog, public vok::CheckInDialog {
  Q_OBJECT
 public:
  explicit TfrmCheckIn(QWidget* parent = nullptr);
  ~TfrmCheckIn() override;

  // Loads state into the controls, shows the dialog modally and writes the controls back into
  // state whatever the answer (the description and the check boxes carry over to the next
  // file). True on OK.
  bool Execute(vok::CheckInDialogState& state) override;

  void chkWorkfileClick();
  void FormActivate();

  // Test hook: while set, Execute calls it with the loaded dialog instead of running the modal
  // loop; it answers QDialog::Accepted or Rejected (it may change the controls first).
  using ScriptedRun = std::function<int(TfrmCheckIn&)>;
  static void SetScriptForTesting(ScriptedRun script);

  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QLineEdit* txtDesc = nullptr;
  QLineEdit* txtVerNb = nullptr;
  QCheckBox* chkWorkfile = nullptr;
  QComboBox* cboVerNbList = nullptr;
  QCheckBox* chkReadOnly = nullptr;
  // Who holds the lock chosen in cboVerNbList; set apart in the warning colour when that is not
  // the current user (OK would release another user's lock).
  QLabel* lblLockHolder = nullptr;
  // Whether the chosen lock is another user's.
  bool ReleasesOthersLock() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void Load(const vok::CheckInDialogState& state);
  void Store(vok::CheckInDialogState& state) const;
  void ShowLockHolder();

  std::vector<std::string> holders_;  // the user of each entry of cboVerNbList
};

}  // namespace vokgui
