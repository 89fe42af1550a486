// The setup dialog: the user's name, the project file association and the compare tool.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vokgui {

// Made for one run of the setup and freed afterwards; it has no handlers of its own: the caller
// reads the fields once the dialog was accepted.
class TfrmSetup : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSetup(QWidget* parent = nullptr);

  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;  // "Username"
  QLineEdit* txtUserName = nullptr;
  QCheckBox* chkAssociate = nullptr;  // checked whenever the dialog opens
  // The compare tool: a command line with %1 and %2 for the two files (empty: the built-in
  // compare window).
  QLabel* lblCompareTool = nullptr;
  QLineEdit* txtCompareTool = nullptr;
  // Open each project with the work directory last chosen for it (SETUP/RememberWorkDir).
  QCheckBox* chkRememberWorkDir = nullptr;
  // Locks: ask a reason at check-out; confirm (naming holder and since when) and ask a reason
  // before removing another user's lock. Both off by default.
  QCheckBox* chkAskCheckOutReason = nullptr;
  QCheckBox* chkConfirmUnlock = nullptr;
  QPushButton* Button1 = nullptr;  // OK, the default button
  QPushButton* Button2 = nullptr;  // Cancel
};

}  // namespace vokgui
