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

class GuiContext;
class PlacementStore;
class TfrmProject;
class TfrmMemberArchive;

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  // context: what the windows of the run share (handed to every window this one creates);
  // arguments: the project files to open at start-up, first to last.
  explicit TfrmMain(std::unique_ptr<GuiContext> context, QStringList arguments = {},
                    QWidget* parent = nullptr);
  ~TfrmMain() override;

  GuiContext& Context() const { return *context_; }

  // Creates a project window on the project file at path; workDir empty or ending with "/".
  // Errors are shown in the error box; the window stays open as far as it got, and the result
  // is then null. Otherwise the result is the new window, active and in front.
  TfrmProject* OpenProject(const QString& path, const QString& workDir);

  // The setup dialog; errors are shown in the error box. False when an error ended it.
  bool RunSetup();

  QMdiArea* MdiArea() const { return mdiArea_; }
  // The widget inside the active sub-window (a TfrmProject or a TfrmMemberArchive), or null.
  QWidget* ActiveMdiChild() const;
  QList<TfrmProject*> ProjectWindows() const;
  // The member archive window, if one is open.
  TfrmMemberArchive* MemberArchive() const;
  // Adds a widget as an MDI child window and shows it.
  QMdiSubWindow* AddChild(QWidget* child);

  // Whether "&Exit" ended the program (the project windows' close step then does not run).
  bool Exiting() const { return exiting_; }
  // Whether the start-up steps (user name, setup, command-line projects) have run.
  bool StartupDone() const { return startupDone_; }

  void mnuProjOpenClick();
  void mnuProjCreateClick();
  void mnuSetupClick();
  void mnuExitClick();
  void mnuAboutClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Menu items and actions (names as designed, each object named so too).
  QAction* mnuProjOpen = nullptr;
  QAction* mnuProjCreate = nullptr;
  QAction* mnuSetup = nullptr;
  QAction* mnuExit = nullptr;
  QAction* actCascade = nullptr;
  QAction* actTileHorizontally = nullptr;
  QAction* actTileVertically = nullptr;
  QAction* mnuHelp = nullptr;  // the user guide (F1)
  QAction* mnuAbout = nullptr;
  QMenu* mnuWindow = nullptr;

  void CreateActions();
  void CreateMenus();
  void ScheduleFormShow(int pollsLeft);
  void FormShow();
  // One box naming the command-line arguments that named no readable file.
  void TellNoProject(const QStringList& arguments);
  void OpenProjectSteps(const QString& path, const QString& workDir, TfrmProject*& window);
  void RunSetupSteps();
  void UpdateWindowActions();
  void RebuildWindowMenu();
  QList<QMdiSubWindow*> OpenSubWindows() const;
  void Tile(Qt::Orientation stacking);

  std::unique_ptr<GuiContext> context_;
  QStringList arguments_;
  QMdiArea* mdiArea_ = nullptr;
  PlacementStore* placement_ = nullptr;
  static constexpr int kStartupPolls = 25;
  bool startupScheduled_ = false;
  bool startupDone_ = false;
  QAction* windowListSeparator_ = nullptr;
  QList<QAction*> windowListActions_;
  bool exiting_ = false;
};

}  // namespace vokgui
