// The new-project dialog: project name, work directory and archive directory.
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vokgui {

class DirectoryEdit;
class GuiContext;

// Made for one "Create project" command with empty fields. OK ends the dialog only when all
// three fields hold text; the caller then reads them.
class TfrmNewProj : public QDialog {
  Q_OBJECT
 public:
  // context (its choosers and boxes) must outlive the dialog.
  explicit TfrmNewProj(GuiContext& context, QWidget* parent = nullptr);

  // Whether a character may go into the project name: backspace, blank, "-", ASCII digits and
  // ASCII letters.
  static bool txtProjNameKeyPress(QChar key);
  // The chooser of the work directory closed: an accepted choice also sets the archive
  // directory to "<chosen>/VOKArchive".
  void txtProjDirAfterDialog(const QString& directory, bool accepted, bool* handled);
  void OKBtnClick();

  QFrame* Bevel1 = nullptr;
  QLabel* Label1 = nullptr;  // "Project name"
  QLabel* Label2 = nullptr;  // "Work dir"
  QLabel* Label3 = nullptr;  // "Archive dir"
  QLineEdit* txtProjName = nullptr;
  DirectoryEdit* txtProjDir = nullptr;
  DirectoryEdit* txtArchiveDir = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DropRefusedCharacters(const QString& text);

  GuiContext& context_;
};

}  // namespace vokgui
