#include "gui/fMain.h"

#include "gui/app_context.h"
#include "gui/directory_edit.h"
#include "gui/fAbout.h"
#include "gui/fNewProj.h"
#include "gui/fProject.h"
#include "gui/fSetup.h"
#include "gui/gui_context.h"
#include "gui/placement_store.h"
#include "gui/qt_prompts.h"
#include "gui/report_view.h"
#include "gui/work_dir_memory.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "project/project_create.h"
#include "store/error.h"
#include "store/ini_file.h"
#include "store/project_keys.h"
#include "store/settings_keys.h"
#include "store/share_check.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShowEvent>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace vokgui {

namespace {

// The window menu shows "&" of a caption as itself.
QString MenuText(QString caption) {
  return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

TfrmMain::TfrmMain(std::unique_ptr<GuiContext> context, QStringList arguments, QWidget* parent)
    : QMainWindow(parent), context_(std::move(context)), arguments_(std::move(arguments)) {
  EnsureResources();
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Tellvane"));
  setWindowIcon(ProgramIcon());
  // Design bounds, replaced by the stored placement when there is one.
  setGeometry(187, 184, 696, 480);

  mdiArea_ = new QMdiArea(this);
  mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdiArea_);
  connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this] { UpdateWindowActions(); });

  CreateActions();
  CreateMenus();
  UpdateWindowActions();
  AddContextMenuKey(this);

  placement_ = new PlacementStore(*context_, this, QStringLiteral("frmMain"), Qt::WindowMaximized);
}

TfrmMain::~TfrmMain() {
  // The main window's placement goes first (unless stored at its close step); then the child
  // windows go with the frame and store theirs.
  delete placement_;
  placement_ = nullptr;
  mdiArea_->disconnect(this);
  // Every sub-window, closed ones awaiting deletion included, stops reporting to this window.
  for (QMdiSubWindow* sub : mdiArea_->findChildren<QMdiSubWindow*>()) {
    sub->removeEventFilter(this);
    QObject::disconnect(sub, nullptr, this, nullptr);
  }
  for (QMdiSubWindow* sub : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    // Stored while the windows are still whole (their properties are read from their parts).
    for (PlacementStore* store : sub->findChildren<PlacementStore*>()) store->StoreIfOpen();
  }
  // The child windows and their stores use the context as they go: they go before it does.
  delete mdiArea_;
  mdiArea_ = nullptr;
}

void TfrmMain::CreateActions() {
  mnuProjOpen = new QAction(QStringLiteral("&Open project..."), this);
  mnuProjOpen->setObjectName(QStringLiteral("mnuProjOpen"));
  mnuProjOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(mnuProjOpen, &QAction::triggered, this, [this] { mnuProjOpenClick(); });

  mnuProjCreate = new QAction(QStringLiteral("&Create project..."), this);
  mnuProjCreate->setObjectName(QStringLiteral("mnuProjCreate"));
  connect(mnuProjCreate, &QAction::triggered, this, [this] { mnuProjCreateClick(); });

  mnuSetup = new QAction(QStringLiteral("S&etup..."), this);
  mnuSetup->setObjectName(QStringLiteral("mnuSetup"));
  connect(mnuSetup, &QAction::triggered, this, [this] { mnuSetupClick(); });

  mnuExit = new QAction(QStringLiteral("&Exit"), this);
  mnuExit->setObjectName(QStringLiteral("mnuExit"));
  connect(mnuExit, &QAction::triggered, this, [this] { mnuExitClick(); });

  actCascade = new QAction(QStringLiteral("&Cascade"), this);
  actCascade->setObjectName(QStringLiteral("actCascade"));
  connect(actCascade, &QAction::triggered, this, [this] {
    Guarded(*context_, this, [&] {
      for (QMdiSubWindow* sub : OpenSubWindows()) {
        if (sub->isMaximized()) sub->showNormal();
      }
      mdiArea_->cascadeSubWindows();
    });
  });

  actTileHorizontally = new QAction(QStringLiteral("Tile &Horizontally"), this);
  actTileHorizontally->setObjectName(QStringLiteral("actTileHorizontally"));
  connect(actTileHorizontally, &QAction::triggered, this,
          [this] { Guarded(*context_, this, [&] { Tile(Qt::Vertical); }); });

  actTileVertically = new QAction(QStringLiteral("&Tile Vertically"), this);
  actTileVertically->setObjectName(QStringLiteral("actTileVertically"));
  connect(actTileVertically, &QAction::triggered, this,
          [this] { Guarded(*context_, this, [&] { Tile(Qt::Horizontal); }); });

  // The user guide, from the menu and by F1 (it was reachable only through the About box).
  mnuHelp = new QAction(QStringLiteral("&Help"), this);
  mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
  mnuHelp->setShortcut(QKeySequence(Qt::Key_F1));
  connect(mnuHelp, &QAction::triggered, this,
          [] { QDesktopServices::openUrl(QUrl(TfrmAbout::HelpAddress())); });

  mnuAbout = new QAction(QStringLiteral("&About..."), this);
  mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
  connect(mnuAbout, &QAction::triggered, this, [this] { mnuAboutClick(); });
}

void TfrmMain::CreateMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(mnuProjOpen);
  file->addAction(mnuProjCreate);
  file->addSeparator()->setObjectName(QStringLiteral("N1"));
  file->addAction(mnuSetup);
  file->addSeparator()->setObjectName(QStringLiteral("N2"));
  file->addAction(mnuExit);

  mnuWindow = menuBar()->addMenu(QStringLiteral("&Window"));
  mnuWindow->setObjectName(QStringLiteral("mnuWindow"));
  mnuWindow->addAction(actCascade);
  mnuWindow->addAction(actTileHorizontally);
  mnuWindow->addAction(actTileVertically);
  windowListSeparator_ = mnuWindow->addSeparator();
  connect(mnuWindow, &QMenu::aboutToShow, this, [this] { UpdateWindowActions(); });

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(mnuHelp);
  help->addAction(mnuAbout);
}

QWidget* TfrmMain::ActiveMdiChild() const {
  // The current sub-window stays known while a dialog or another program has the focus.
  QMdiSubWindow* sub = mdiArea_->currentSubWindow();
  if (sub && sub->isHidden()) sub = nullptr;
  return sub ? sub->widget() : nullptr;
}

QList<QMdiSubWindow*> TfrmMain::OpenSubWindows() const {
  QList<QMdiSubWindow*> open;
  for (QMdiSubWindow* sub : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
    if (!sub->isHidden()) open << sub;
  }
  return open;
}

QList<TfrmProject*> TfrmMain::ProjectWindows() const {
  QList<TfrmProject*> windows;
  for (QMdiSubWindow* sub : OpenSubWindows()) {
    if (auto* project = qobject_cast<TfrmProject*>(sub->widget())) windows << project;
  }
  return windows;
}

QMdiSubWindow* TfrmMain::AddChild(QWidget* child) {
  const auto others = static_cast<int>(OpenSubWindows().size());
  QMdiSubWindow* sub = mdiArea_->addSubWindow(child);
  // New windows cascade from the top left corner, one title bar lower and further right each.
  const int step = std::max(16, sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub));
  const int places = std::max(
      1, std::min(mdiArea_->viewport()->width(), mdiArea_->viewport()->height()) / (3 * step));
  sub->move((others % places) * step, (others % places) * step);
  sub->installEventFilter(this);
  AddCloseKey(sub);
  connect(sub, &QObject::destroyed, this, [this] { UpdateWindowActions(); });
  sub->show();
  UpdateWindowActions();
  return sub;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowTitleChange:
      if (qobject_cast<QMdiSubWindow*>(watched)) UpdateWindowActions();
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::UpdateWindowActions() {
  const bool any = !OpenSubWindows().isEmpty();
  actCascade->setEnabled(any);
  actTileHorizontally->setEnabled(any);
  actTileVertically->setEnabled(any);
  RebuildWindowMenu();
}

void TfrmMain::RebuildWindowMenu() {
  for (QAction* action : windowListActions_) {
    mnuWindow->removeAction(action);
    action->deleteLater();
  }
  windowListActions_.clear();
  const QList<QMdiSubWindow*> subs = OpenSubWindows();
  windowListSeparator_->setVisible(!subs.isEmpty());
  QMdiSubWindow* current = mdiArea_->currentSubWindow();
  int number = 0;
  for (QMdiSubWindow* sub : subs) {
    ++number;
    const QString caption = MenuText(sub->windowTitle());
    const QString text = number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(caption)
                                     : QStringLiteral("%1 %2").arg(number).arg(caption);
    auto* action = new QAction(text, mnuWindow);
    action->setCheckable(true);
    action->setChecked(sub == current);
    QPointer<QMdiSubWindow> target(sub);
    connect(action, &QAction::triggered, this, [this, target] {
      if (!target) return;
      if (target->isMinimized()) target->showNormal();
      mdiArea_->setActiveSubWindow(target);
    });
    mnuWindow->addAction(action);
    windowListActions_ << action;
  }
}

// Tiled windows: the active one first, the others in the order they lie on top of each other.
// Minimised windows keep their place.
static QList<QMdiSubWindow*> WindowsToTile(QMdiArea* area) {
  QList<QMdiSubWindow*> windows;
  const QList<QMdiSubWindow*> stacking = area->subWindowList(QMdiArea::StackingOrder);
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    QMdiSubWindow* sub = *it;
    if (sub->isHidden() || sub->isMinimized()) continue;
    windows << sub;
  }
  return windows;
}

// Tiles the open windows one above the other (Qt::Vertical: rows of the full width) or side by
// side (Qt::Horizontal: columns of the full height), sharing the length evenly; the last ones
// take the pixels a division leaves over.
void TfrmMain::Tile(Qt::Orientation stacking) {
  const QList<QMdiSubWindow*> windows = WindowsToTile(mdiArea_);
  if (windows.isEmpty()) return;
  const QRect area = mdiArea_->viewport()->rect();
  const bool rows = stacking == Qt::Vertical;
  const int length = rows ? area.height() : area.width();
  const int count = static_cast<int>(windows.size());
  int used = 0;
  for (int i = 0; i < count; ++i) {
    QMdiSubWindow* sub = windows[i];
    if (sub->isMaximized()) sub->showNormal();
    const int size = (length - used) / (count - i);
    sub->setGeometry(rows ? QRect(area.left(), area.top() + used, area.width(), size)
                          : QRect(area.left() + used, area.top(), size, area.height()));
    used += size;
  }
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The start-up steps run once, right after the first show has completed (the stored
  // placement is applied before that), so that their dialogs appear over the main window.
  if (!startupScheduled_ && !event->spontaneous()) {
    startupScheduled_ = true;
    ScheduleFormShow(kStartupPolls);
  }
}

void TfrmMain::ScheduleFormShow(int pollsLeft) {
  // The window system maximises and maps the window after show() returns; the project windows
  // take their default size from the frame, so the start-up steps wait (briefly) until the
  // window is on screen.
  QTimer::singleShot(pollsLeft == kStartupPolls ? 0 : 20, this, [this, pollsLeft] {
    const bool onScreen = windowHandle() && windowHandle()->isExposed();
    if (!onScreen && pollsLeft > 0) {
      ScheduleFormShow(pollsLeft - 1);
      return;
    }
    FormShow();
  });
}

void TfrmMain::FormShow() {
  const bool userRead = Guarded(*context_, this, [&] {
    auto ini = context_->OpenSettings();
    context_->currentUser = Q(vok::LoadUserName(*ini));
  });
  if (userRead && (!context_->currentUser.isEmpty() || RunSetup())) {
    QStringList noProject;  // arguments that name no file to read a project from
    for (const QString& argument : arguments_) {
      // A relative path means a file in the current directory at start-up: made absolute now,
      // it stays right when creating a project later changes the current directory.
      const QString path =
          QDir::isAbsolutePath(argument) ? argument : QDir::current().absoluteFilePath(argument);
      const QFileInfo file(path);
      if (!file.isFile() || !file.isReadable()) noProject << argument;
      if (!OpenProject(path, QString())) break;
    }
    if (!noProject.isEmpty()) TellNoProject(noProject);
  }
  startupDone_ = true;
}

void TfrmMain::TellNoProject(const QStringList& arguments) {
  // Their windows open all the same (a project file may appear later, for instance on a share
  // mounted late), but the user learns which arguments they were.
  QStringList quoted;
  for (const QString& argument : arguments)
    quoted << QLatin1Char('"') + argument + QLatin1Char('"');
  QString text =
      tr("No project file could be read for the argument(s) %1: their windows show no project.")
          .arg(quoted.join(QStringLiteral(", ")));
  const bool options = std::any_of(arguments.begin(), arguments.end(), [](const QString& argument) {
    return argument.startsWith(QLatin1Char('-'));
  });
  if (options) {
    text += QStringLiteral("\n\n") +
            tr("Every argument of vok names a project file. Qt's options are taken from the "
               "environment only (QT_STYLE_OVERRIDE=Fusion, QT_QPA_PLATFORM, ...).");
  }
  context_->MakePrompts(this)->ShowInformation(S(text));
}

TfrmProject* TfrmMain::OpenProject(const QString& path, const QString& workDir) {
  TfrmProject* window = nullptr;
  if (!Guarded(*context_, this, [&] { OpenProjectSteps(path, workDir, window); })) return nullptr;
  return window;
}

void TfrmMain::OpenProjectSteps(const QString& path, const QString& workDir, TfrmProject*& window) {
  // An archive on a share that cannot hold the lock is refused before any window opens on it.
  if (const vok::Status share = vok::ShareRefusal(vok::DirectoryPart(S(path))); !share.ok()) {
    throw vok::Refusal(share.message());
  }
  window = new TfrmProject(*context_, this);
  auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
  if (!sub) sub = AddChild(window);

  auto ini = std::make_unique<vok::IniFile>(S(path));
  const vok::IniFile& projectIni = *ini;
  window->SetProjectIni(std::move(ini));
  window->setWindowTitle(QStringLiteral("Project: ") +
                         Q(projectIni.ReadString(vok::kProjectSection, vok::kProjectNameKey, "")));

  const QString archiveDir = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
  window->SetArchiveDir(archiveDir);
  window->RefreshArchiveList();

  // Without a work directory given, the one last chosen for this project file, while it exists
  // and the memory is on; otherwise the work half waits for the user's choice.
  const QString startDir = workDir.isEmpty() ? RememberedWorkDir(*context_, path) : workDir;
  if (!startDir.isEmpty()) {
    window->SetProjDir(startDir);
    window->RefreshWorkFiles();
  } else {
    window->SetProjDir(archiveDir);
  }

  sub->show();
  mdiArea_->setActiveSubWindow(sub);
  sub->raise();
  UpdateWindowActions();
  window->ShowNotices(true);
}

bool TfrmMain::RunSetup() {
  return Guarded(*context_, this, [&] { RunSetupSteps(); });
}

void TfrmMain::RunSetupSteps() {
  auto settings = context_->OpenSettings();
  TfrmSetup dialog(this);
  dialog.txtUserName->setText(Q(vok::LoadUserName(*settings)));
  const QString tool = Q(settings->ReadString(vok::kSetupSection, vok::kCompareToolKey, ""));
  dialog.txtCompareTool->setText(tool);
  const bool remember = RememberWorkDirEnabled(*settings);
  dialog.chkRememberWorkDir->setChecked(remember);
  const bool askReason =
      settings->ReadString(vok::kSetupSection, kAskCheckOutReasonKey, "0") == "1";
  const bool confirmUnlock =
      settings->ReadString(vok::kSetupSection, kConfirmUnlockKey, "0") == "1";
  dialog.chkAskCheckOutReason->setChecked(askReason);
  dialog.chkConfirmUnlock->setChecked(confirmUnlock);
  if (context_->ExecDialog(dialog) != QDialog::Accepted) return;
  if (dialog.chkRememberWorkDir->isChecked() != remember) {
    settings->WriteString(vok::kSetupSection, kRememberWorkDirKey,
                          dialog.chkRememberWorkDir->isChecked() ? "1" : "0");
  }
  // Written only when changed, like the compare tool.
  if (dialog.chkAskCheckOutReason->isChecked() != askReason) {
    settings->WriteString(vok::kSetupSection, kAskCheckOutReasonKey,
                          dialog.chkAskCheckOutReason->isChecked() ? "1" : "0");
  }
  if (dialog.chkConfirmUnlock->isChecked() != confirmUnlock) {
    settings->WriteString(vok::kSetupSection, kConfirmUnlockKey,
                          dialog.chkConfirmUnlock->isChecked() ? "1" : "0");
  }
  const QString name = dialog.txtUserName->text();
  vok::SaveUserName(*settings, S(name));
  context_->currentUser = name;
  // Written only when changed, so that a settings file without the key keeps none.
  if (dialog.txtCompareTool->text().trimmed() != tool) {
    settings->WriteString(vok::kSetupSection, vok::kCompareToolKey,
                          S(dialog.txtCompareTool->text().trimmed()));
  }
  if (dialog.chkAssociate->isChecked()) {
    vok::ThrowIfFailed(vok::RegisterFileAssociation(vok::ExecutablePath()));
  }
}

void TfrmMain::mnuProjOpenClick() {
  Guarded(*context_, this, [&] {
    const QString file = context_->ChooseProjectFile(this);
    if (file.isEmpty()) return;
    OpenProject(QFileInfo(file).absoluteFilePath(), QString());
  });
}

void TfrmMain::mnuProjCreateClick() {
  Guarded(*context_, this, [&] {
    TfrmNewProj dialog(*context_, this);
    if (context_->ExecDialog(dialog) != QDialog::Accepted) return;
    vok::NewProjectRequest request;
    request.projectName = S(dialog.txtProjName->text());
    request.workDir = S(dialog.txtProjDir->text());
    request.archiveDir = S(dialog.txtArchiveDir->text());
    const auto prompts = context_->MakePrompts(this);
    const vok::NewProjectResult result = vok::CreateProjectFiles(request, *prompts);
    if (!result.created) return;
    OpenProject(Q(result.projectPath), Q(result.workDir));
  });
}

void TfrmMain::mnuSetupClick() {
  RunSetup();
}

void TfrmMain::mnuExitClick() {
  // Ends the run at once: no window is asked, so the project windows' close step is skipped.
  exiting_ = true;
  // Only a running message loop can be stopped (a test drives the window without one).
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void TfrmMain::mnuAboutClick() {
  Guarded(*context_, this, [&] {
    TfrmAbout dialog(this);
    context_->ExecDialog(dialog);
  });
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (exiting_) {
    event->accept();
    return;
  }
  // Every child window in turn must agree; the first refusal keeps everything open.
  for (QMdiSubWindow* sub : OpenSubWindows()) {
    bool agrees = true;
    if (auto* project = qobject_cast<TfrmProject*>(sub->widget())) {
      agrees = false;
      Guarded(*context_, this, [&] { agrees = project->FormCloseQuery(); });
    }
    if (!agrees) {
      event->ignore();
      return;
    }
    for (PlacementStore* store : sub->findChildren<PlacementStore*>()) store->StoreAtClose();
  }
  if (placement_) placement_->StoreAtClose();
  event->accept();
}

}  // namespace vokgui
