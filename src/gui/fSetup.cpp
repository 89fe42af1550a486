/*
 * Builds the setup dialog, whose owner reads its fields once it is accepted. The constructor makes
 * every widget in one pass and lays them out in a single column inside the group box, with OK and
 * Cancel below. Above the separator sit the user name and the association box; below it sit the
 * compare-tool command line and three option boxes. OK and Cancel end the dialog through accept
 * and reject. The dialog gets a fixed size and opens with the user name focused.
 */
#include "gui/fSetup.h"

#include "gui/qt_prompts.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vokgui {

TfrmSetup::TfrmSetup(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmSetup"));
  setWindowTitle(QStringLiteral("VOK Setup"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  GroupBox1 = new QGroupBox(this);
  Label1 = new QLabel(QStringLiteral("Username"), GroupBox1);
  txtUserName = new QLineEdit(GroupBox1);
  txtUserName->setObjectName(QStringLiteral("txtUserName"));
  // The buddy ties the label to the field; the text has no '&', so it adds no keyboard shortcut.
  Label1->setBuddy(txtUserName);
  chkAssociate = new QCheckBox(QStringLiteral("Associate projectfiles with VOK"), GroupBox1);
  chkAssociate->setObjectName(QStringLiteral("chkAssociate"));
  chkAssociate->setChecked(true);

  auto* group = new QVBoxLayout(GroupBox1);
  group->addWidget(Label1);
  group->addWidget(txtUserName);
  group->addSpacing(8);
  group->addWidget(chkAssociate);
  // Every widget added later sits below this stretch, so spare height opens between the
  // association box and the separator.
  group->addStretch(1);

  // Below the designed fields, apart from them.
  auto* line = new QFrame(GroupBox1);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  // No arg() is applied: %1 and %2 are shown literally, as the placeholders the user types.
  lblCompareTool = new QLabel(tr("&Compare tool (%1 and %2 are the two files)"), GroupBox1);
  txtCompareTool = new QLineEdit(GroupBox1);
  txtCompareTool->setObjectName(QStringLiteral("txtCompareTool"));
  txtCompareTool->setPlaceholderText(tr("empty: the built-in compare window"));
  txtCompareTool->setToolTip(
      tr("A program and its arguments, for example: meld %1 %2\n"
         "It is started without a shell and gets read-only copies of the files."));
  lblCompareTool->setBuddy(txtCompareTool);
  group->addWidget(line);
  group->addWidget(lblCompareTool);
  group->addWidget(txtCompareTool);
  chkRememberWorkDir =
      new QCheckBox(tr("&Open each project with the work directory last used"), GroupBox1);
  chkRememberWorkDir->setObjectName(QStringLiteral("chkRememberWorkDir"));
  // Only this box and the association box start checked; both lock boxes start unchecked.
  chkRememberWorkDir->setChecked(true);
  group->addWidget(chkRememberWorkDir);
  chkAskCheckOutReason = new QCheckBox(tr("Ask a &reason when checking out"), GroupBox1);
  chkAskCheckOutReason->setObjectName(QStringLiteral("chkAskCheckOutReason"));
  chkConfirmUnlock =
      new QCheckBox(tr("Con&firm and ask a reason before removing another user's lock"), GroupBox1);
  chkConfirmUnlock->setObjectName(QStringLiteral("chkConfirmUnlock"));
  group->addWidget(chkAskCheckOutReason);
  group->addWidget(chkConfirmUnlock);

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  // As the default button, OK is pressed by Enter in either line edit.
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox1, 1);
  layout->addLayout(buttons);

  // A fixed dialog border: the designed size, or larger where the font needs it.
  setFixedSize(sizeHint().expandedTo(QSize(291, 165)));
  KeepCentredOnScreen(this);  // centred on the screen, not over the main window
  // Focus is set before the dialog is shown, so it opens in the user name field.
  txtUserName->setFocus();
}

}  // namespace vokgui
