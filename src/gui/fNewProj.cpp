/*
 * A fixed-size dialog that collects a project name, a work directory and an archive directory,
 * laid out at designed positions that shift down as the font needs taller edits and labels. Typed
 * characters in the name field are filtered in eventFilter, and pasted or composed text in
 * DropRefusedCharacters; both use txtProjNameKeyPress. Accepting the work directory's browse
 * dialog also fills the archive directory with the default archive folder inside it. OK lets
 * RefuseNewProject check the three fields. On refusal the message is shown and focus goes to the
 * field it names; otherwise the dialog is accepted.
 */
#include "gui/fNewProj.h"

#include "gui/app_context.h"
#include "gui/directory_edit.h"
#include "gui/gui_context.h"
#include "gui/qt_prompts.h"
#include "project/project_create.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace vokgui {

TfrmNewProj::TfrmNewProj(GuiContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName(QStringLiteral("frmNewProj"));
  setWindowTitle(QStringLiteral("New project"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::StyledPanel);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 281, 161);

  // Edits get the height the font needs, at least the designed 21 pixels.
  auto* probe = new QLineEdit(this);
  // A throwaway edit measures the height the current style gives a line edit, and is deleted right
  // away.
  const int editHeight = std::max(21, probe->sizeHint().height());
  delete probe;
  const int labelHeight = std::max(16, fontMetrics().height());
  // Each row moves down by the extra height of an edit and a label beyond the design. For example,
  // editHeight 25 and labelHeight 18 give rowGap 4 + 2 = 6, so the second row shifts by 6 and the
  // third by 12.
  const int rowGap = std::max(0, editHeight - 21) + std::max(0, labelHeight - 16);

  Label1 = new QLabel(QStringLiteral("Project name"), this);
  // Raising the label by its extra height keeps its bottom at 40, right above the edit. With
  // labelHeight 18 it starts at 22.
  Label1->setGeometry(24, 24 - labelHeight + 16, 249, labelHeight);
  txtProjName = new QLineEdit(this);
  txtProjName->setObjectName(QStringLiteral("txtProjName"));
  txtProjName->setGeometry(24, 40, 249, editHeight);
  Label1->setBuddy(txtProjName);

  Label2 = new QLabel(QStringLiteral("Work dir"), this);
  Label2->setGeometry(24, 64 + rowGap - labelHeight + 16, 249, labelHeight);
  txtProjDir = new DirectoryEdit(context_, this);
  txtProjDir->setObjectName(QStringLiteral("txtProjDir"));
  txtProjDir->setGeometry(24, 80 + rowGap, 249, editHeight);
  Label2->setBuddy(txtProjDir);

  Label3 = new QLabel(QStringLiteral("Archive dir"), this);
  Label3->setGeometry(24, 104 + 2 * rowGap - labelHeight + 16, 249, labelHeight);
  txtArchiveDir = new DirectoryEdit(context_, this);
  txtArchiveDir->setObjectName(QStringLiteral("txtArchiveDir"));
  txtArchiveDir->setGeometry(24, 120 + 2 * rowGap, 249, editHeight);
  Label3->setBuddy(txtArchiveDir);

  // The bevel grows by two row gaps plus the last edit's extra height. With the numbers above: 161
  // + 12 + 4 = 177.
  Bevel1->setGeometry(8, 8, 281, 161 + 2 * rowGap + std::max(0, editHeight - 21));

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setGeometry(300, 8, 75, 25);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setGeometry(300, 38, 75, 25);

  // The dialog is 10 pixels taller than the bevel's bottom edge. The designed bevel spans 8 to
  // 168, giving a height of 179.
  setFixedSize(384, Bevel1->geometry().bottom() + 1 + 10);
  KeepCentredOnScreen(this);  // centred on the screen, not over the main window

  // As designed, with each directory chooser's button right after its field.
  setTabOrder(txtProjName, txtProjDir->LineEdit());
  setTabOrder(txtProjDir->LineEdit(), txtProjDir->BrowseButton());
  setTabOrder(txtProjDir->BrowseButton(), txtArchiveDir->LineEdit());
  setTabOrder(txtArchiveDir->LineEdit(), txtArchiveDir->BrowseButton());
  setTabOrder(txtArchiveDir->BrowseButton(), OKBtn);
  setTabOrder(OKBtn, CancelBtn);

  txtProjName->installEventFilter(this);
  connect(txtProjName, &QLineEdit::textEdited, this, &TfrmNewProj::DropRefusedCharacters);
  connect(txtProjDir, &DirectoryEdit::afterDialog, this, &TfrmNewProj::txtProjDirAfterDialog);
  connect(OKBtn, &QPushButton::clicked, this, &TfrmNewProj::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  txtProjName->setFocus();
}

bool TfrmNewProj::txtProjNameKeyPress(QChar key) {
  const char16_t c = key.unicode();
  // Character 8 is backspace, allowed alongside the characters a project name may contain.
  return c == 8 || vok::IsProjectNameCharacter(c);
}

bool TfrmNewProj::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtProjName && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Keys that type a character; editing keys and shortcuts go on to the field.
    const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Only a single printable character typed without Ctrl or Meta is tested. Returning true
    // swallows the key before the field sees it.
    if (!shortcut && text.size() == 1 && text[0].isPrint() && !txtProjNameKeyPress(text[0])) {
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmNewProj::DropRefusedCharacters(const QString& text) {
  // Pasted or composed text passes the same filter as typed characters.
  QString kept;
  int cursor = txtProjName->cursorPosition();
  for (int i = 0; i < text.size(); ++i) {
    if (txtProjNameKeyPress(text[i])) {
      kept += text[i];
    } else if (i < txtProjName->cursorPosition()) {
      // The cursor moves back once for each refused character in front of it, so it stays after
      // the same kept text. For example, "ab#c" with the cursor at 3 becomes "abc" with the cursor
      // at 2.
      --cursor;
    }
  }
  // setText does not emit textEdited, so replacing the text here doesn't call this method again.
  if (kept == text) return;
  txtProjName->setText(kept);
  txtProjName->setCursorPosition(std::max(0, cursor));
}

void TfrmNewProj::txtProjDirAfterDialog(const QString& directory, bool accepted, bool* handled) {
  if (!accepted) return;
  // The archive directory is filled from the accepted directory. *handled is set only on
  // acceptance, and a null pointer is allowed.
  txtArchiveDir->setText(directory + QLatin1Char('/') + QLatin1String(vok::kDefaultArchiveFolder));
  txtProjDir->setText(directory);
  if (handled) *handled = true;
}

void TfrmNewProj::OKBtnClick() {
  vok::NewProjectRequest request;
  request.projectName = txtProjName->text().toStdString();
  request.workDir = txtProjDir->text().toStdString();
  request.archiveDir = txtArchiveDir->text().toStdString();
  vok::NewProjectField which = vok::NewProjectField::kName;
  // RefuseNewProject receives the address of which so it can name the offending field. Any value
  // other than kName or kWorkDir sends focus to the archive directory.
  if (const vok::Status refusal = vok::RefuseNewProject(request, &which); !refusal.ok()) {
    context_.MakePrompts(this)->ShowInformation(refusal.message());
    using Field = vok::NewProjectField;
    QWidget* field = which == Field::kName      ? static_cast<QWidget*>(txtProjName)
                     : which == Field::kWorkDir ? static_cast<QWidget*>(txtProjDir)
                                                : static_cast<QWidget*>(txtArchiveDir);
    field->setFocus();
    return;
  }
  accept();
}

}  // namespace vokgui
