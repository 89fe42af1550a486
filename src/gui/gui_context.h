// What the windows of one run share and what they ask of the desktop: the boxes and dialogs,
// the choosers, the settings file, the screen's pixels per inch and the user in effect.
//
// The main window owns one context and hands it to every window, dialog and store it creates;
// none of them reaches the desktop or the settings file another way. The virtual functions do
// what the desktop does (modal boxes and dialogs, the file choosers, the primary screen); a test
// hands in a subclass that answers them from a script.
#pragma once

#include <QString>

#include <memory>
#include <string>

class QDialog;
class QWidget;

namespace vok {
class IniFile;
}

namespace vokgui {

class QtPrompts;

// The column sort of the archive lists, shared by every project window of the run: the column
// clicked last (-1: none yet) and the direction, inverted by every header click in any window.
struct ArchiveSort {
  int column = -1;
  bool ascending = false;
};

class GuiContext {
 public:
  // settingsPath: the settings file (VOK.INI) the windows read and write.
  explicit GuiContext(std::string settingsPath);
  virtual ~GuiContext();
  GuiContext(const GuiContext&) = delete;
  GuiContext& operator=(const GuiContext&) = delete;

  // The boxes, questions and progress windows of one window; parent orders them above it (null
  // for none).
  virtual std::unique_ptr<QtPrompts> MakePrompts(QWidget* parent);
  // Shows dialog modally; QDialog::Accepted or Rejected.
  virtual int ExecDialog(QDialog& dialog);
  // The directory chooser, starting at start (empty: the chooser's own start): the chosen
  // directory, or a null QString for Cancel.
  virtual QString ChooseDirectory(QWidget* parent, const QString& start);
  // The open dialog for a project file (*.vok in any case): the chosen file, or a null QString
  // for Cancel.
  virtual QString ChooseProjectFile(QWidget* parent);
  // The screen's logical pixels per inch, which a stored placement must match for its positions
  // to apply.
  virtual int ScreenPixelsPerInch() const;
  // A notification of the desktop (org.freedesktop.Notifications on the session bus), sent
  // without waiting for an answer; nothing where there is no session bus.
  virtual void DesktopNotice(const QString& title, const QString& text);

  // A profile-service object on the settings file.
  std::unique_ptr<vok::IniFile> OpenSettings() const;

  // The user name in effect for the run (written into LOCKS by check-out): read from the
  // settings file at start-up and set by the setup dialog.
  QString currentUser;
  ArchiveSort archiveSort;

 private:
  std::string settingsPath_;
};

}  // namespace vokgui
