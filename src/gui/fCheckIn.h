// The check-in dialog: version, description, the lock to release, and what becomes of the
// work file. One dialog serves every file of one check-in command.
#pragma once

#include "project/commands.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vokgui {

class GuiContext;

class TfrmCheckIn : public QDialog, public vok::CheckInDialog {
  Q_OBJECT
 public:
  // context (the user in effect, the running of the dialog) must outlive the dialog.
  explicit TfrmCheckIn(GuiContext& context, QWidget* parent = nullptr);
  ~TfrmCheckIn() override;

  // Loads state into the controls, shows the dialog modally (the context's ExecDialog) and
  // writes the controls back into state whatever the answer (the description and the check
  // boxes carry over to the next file). True on OK.
  bool Execute(vok::CheckInDialogState& state) override;

  void chkWorkfileClick();
  // "Keep lock": while checked, the work file is kept writable whatever the two designed boxes
  // said, which show that (disabled) until it is unchecked again.
  void chkKeepLockClick();
  void FormActivate();

  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  // "OK to all": OK, and the same description and options for the remaining files of the
  // command (shown only while there are).
  QPushButton* OKToAllBtn = nullptr;
  QLineEdit* txtDesc = nullptr;
  QLineEdit* txtVerNb = nullptr;
  QCheckBox* chkWorkfile = nullptr;
  QComboBox* cboVerNbList = nullptr;
  QCheckBox* chkReadOnly = nullptr;
  QCheckBox* chkKeepLock = nullptr;  // beside the designed controls, under the buttons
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

  GuiContext& context_;
  bool okToAll_ = false;              // the dialog was ended with "OK to all"
  std::vector<std::string> holders_;  // the user of each entry of cboVerNbList
  // The two boxes as the user left them, while "Keep lock" overrides what they show.
  bool keepWorkfile_ = true, makeReadOnly_ = true;
};

}  // namespace vokgui
