// The main window: the MDI frame "Tellvane" with the File, Window and Help menus.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace vokgui {

class PlacementStore;
class TfrmProject;
class TfrmMemberArchive;

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  // arguments: the project files to open at start-up, first to last.
  explicit TfrmMain(QStringList arguments = {}, QWidget* parent = nullptr);
  ~TfrmMain() override;

  static TfrmMain* Instance();

  // Creates a project window on the project file at path; workDir empty or ending with "/".
  // Errors are shown in the error box; the window stays open as far as it got.
  TfrmProject* OpenProject(const QString& path, const QString& workDir);

  void RunSetup();

  QMdiArea* MdiArea() const { return mdiArea_; }
  // The widget inside the active sub-window (a TfrmProject or a TfrmMemberArchive), or null.
  QWidget* ActiveMdiChild() const;
  QList<TfrmProject*> ProjectWindows() const;
  // The member archive window, if one is open.
  TfrmMemberArchive* MemberArchive() const;
  // Adds a widget as an MDI child window and shows it.
  QMdiSubWindow* AddChild(QWidget* child);

  // Menu items and actions (names as designed).
  QAction* mnuProjOpen = nullptr;
  QAction* mnuProjCreate = nullptr;
  QAction* mnuSetup = nullptr;
  QAction* mnuExit = nullptr;
  QAction* actCascade = nullptr;
  QAction* actTileHorizontally = nullptr;
  QAction* actTileVertically = nullptr;
  QAction* mnuAbout = nullptr;
  QMenu* mnuWindow = nullptr;

  // Whether "&Exit" ended the program (the project windows' close step then does not run).
  bool Exiting() const { return exiting_; }

  void mnuProjOpenClick();
  void mnuProjCreateClick();
  void mnuSetupClick();
  void mnuExitClick();
  void mnuAboutClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();
  void UpdateWindowActions();
  void RebuildWindowMenu();

  QStringList arguments_;
  QMdiArea* mdiArea_ = nullptr;
  PlacementStore* placement_ = nullptr;
  bool startupDone_ = false;
  bool exiting_ = false;
};

}  // namespace vokgui
