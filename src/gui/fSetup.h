// The setup dialog: the user's name and the project file association.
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
  QPushButton* Button1 = nullptr;     // OK, the default button
  QPushButton* Button2 = nullptr;     // Cancel
};

}  // namespace vokgui
