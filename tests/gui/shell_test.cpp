// The application shell driven through its real windows on the offscreen platform: start-up,
// opening projects, the window menu, ending the program, placements, setup, About and project
// creation. Dialogs and message boxes are answered by hooks, so nothing waits for a user.
#include "controls.h"
#include "gui/app_context.h"
#include "gui/directory_edit.h"
#include "gui/fAbout.h"
#include "gui/fMain.h"
#include "gui/fNewProj.h"
#include "gui/fProject.h"
#include "gui/fSetup.h"
#include "gui/placement_store.h"
#include "gui/qt_prompts.h"
#include "platform/system.h"
#include "scripted_gui_context.h"
#include "store/ini_file.h"
#include "store/settings_keys.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

using namespace vokgui;
using namespace vokgui::test;

namespace {

// Gives an empty array when the file cannot be opened, so a file that was never written compares
// as empty instead of stopping the test here.
QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Replaces any earlier content. In this void helper QVERIFY2 records a failed open with the path
// and returns before anything is written.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  file.write(bytes);
}

// ApplicationTitle wrapped for data rows and section names; Plain boxes and error boxes take it as
// their caption in realBoxesShowTheirKind.
QString Title() {
  return ApplicationTitle();
}
// The settings section where a project window with this component name keeps its placement, built
// from the application title and that name, e.g. the section for "frmProject_1" in
// twoProjectWindowsStoreTwoSections.
std::string ProjectSection(const QString& component) {
  return vok::ProjectWindowSection(S(Title()), S(component));
}

}  // namespace

// QTest runs each private slot as one test on fresh temporary directories made in init. The
// windows run on a ScriptedGuiContext whose dialog hook rejects every dialog a test has not
// scripted, so no case blocks in a modal loop.
class ShellTest : public QObject {
  Q_OBJECT

 private:
  // Configuration, data and project files of the running test; init replaces them before every
  // test, which removes the previous ones.
  std::unique_ptr<QTemporaryDir> config_, data_, files_;
  QStringList dialogs_;  // class names of the dialogs shown, in order
  // The context the next main window takes over (made anew when a second one starts);
  // current_: the one in use, the next window's or, once started, the window's.
  std::unique_ptr<ScriptedGuiContext> context_;
  // Stays valid after Start moves context_ into the window, because the window then owns the same
  // object; Ctx() reads through it.
  ScriptedGuiContext* current_ = nullptr;
  // The working directory before the test. cleanup puts it back, because a test may change it to
  // resolve relative arguments.
  QString savedCwd_;

  // A new IniFile on the settings path on each call, so a check sees what is on disk at that
  // moment.
  vok::IniFile Settings() const { return vok::IniFile(vok::SettingsFilePath()); }
  QString Files() const { return files_->path(); }

  // A project file <dir>/<file> with the given name (no name key when name is null).
  QString MakeProject(const QString& dir, const QString& file, const QString& name) {
    // mkpath also takes dir "." (the files directory itself), as C.vok needs.
    QDir().mkpath(Files() + "/" + dir);
    const QString path = Files() + "/" + dir + "/" + file;
    // The three empty sections with CRLF line ends: the same bytes a created project holds, apart
    // from its Name line (see createProjectDemo).
    WriteBytes(path, "[PROJECT]\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n");
    // Only a non-null name adds the Name key. QString() gives a file without one, which
    // projectWithoutNameOrFileIsCaptionedProjectColon needs.
    if (!name.isNull()) vok::IniFile(S(path)).WriteString("PROJECT", "Name", S(name));
    return path;
  }

  // With a stored user the start-up setup dialog is not shown (storedUserSkipsSetup).
  void StoreUser(const QString& user) { Settings().WriteString("SETUP", "User", S(user)); }

  ScriptedGuiContext& Ctx() { return *current_; }

  // A scripted context on the settings file of the test: a dialog nobody scripted is
  // cancelled, never left waiting; the screen has 96 pixels per inch.
  void MakeContext() {
    // Made on the same settings path that Settings() reads, so what the windows store is what the
    // checks read back.
    context_ = std::make_unique<ScriptedGuiContext>(vok::SettingsFilePath());
    current_ = context_.get();
    // Records the dialog's class name and rejects it, so dialogs_ lists every dialog that went
    // through ExecDialog and an unscripted one never waits.
    context_->dialogs = [this](QDialog& dialog) {
      dialogs_ << dialog.metaObject()->className();
      return int(QDialog::Rejected);
    };
    // Placements are stored with this value: twoProjectWindowsStoreTwoSections expects
    // PixelsPerInch "96", and storedPlacementAppliedOnlyAtTheSameDpi compares stored values
    // against it.
    context_->pixelsPerInch = 96;
  }

  // A main window on the context made for it, shown with the arguments, its start-up steps
  // done.
  std::unique_ptr<TfrmMain> Start(const QStringList& arguments = {}) {
    // After a Start, context_ is empty because it was moved into the window, so a second window in
    // the same test gets a new context here.
    if (!context_) MakeContext();
    // The window takes ownership of the context; from here on current_ is the test's only handle
    // on it.
    auto main = std::make_unique<TfrmMain>(std::move(context_), arguments);
    main->show();
    // Waits up to five seconds for the start-up steps (setup, then opening the arguments). It
    // gives nullptr on timeout, and every caller checks that with QVERIFY.
    if (!QTest::qWaitFor([&] { return main->StartupDone(); }, 5000)) return nullptr;
    return main;
  }

  static QStringList Captions(TfrmMain& main) {
    // Window titles in the order ProjectWindows lists them, which the tests compare against the
    // order of opening.
    QStringList captions;
    for (TfrmProject* window : main.ProjectWindows()) captions << window->windowTitle();
    return captions;
  }

 private slots:
  void init() {
    // New temporary directories for each test; resetting the unique_ptrs removes the previous
    // test's directories.
    config_ = std::make_unique<QTemporaryDir>();
    data_ = std::make_unique<QTemporaryDir>();
    files_ = std::make_unique<QTemporaryDir>();
    // Both XDG variables point into the test's own directories.
    // startupWithoutSettingsRunsSetupFirstAndOpensMaximised needs that no settings file exists
    // yet, and the setup tests find vok.desktop and vok.xml under data_.
    qputenv("XDG_CONFIG_HOME", config_->path().toUtf8());
    qputenv("XDG_DATA_HOME", data_->path().toUtf8());
    // Saved before any test can change it; cleanup restores it.
    savedCwd_ = QDir::currentPath();
    dialogs_.clear();
    MakeContext();
  }

  void cleanup() {
    // Destroys a context that no window took over; a context owned by a window has already gone
    // with that window.
    context_.reset();
    current_ = nullptr;
    QDir::setCurrent(savedCwd_);
    // Runs pending deleteLater deletions now, so windows and dialogs scheduled for deletion during
    // the test are gone before the next init.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // ---- start-up -----------------------------------------------------------------------------

  void startupWithoutSettingsRunsSetupFirstAndOpensMaximised() {
    const QString project = MakeProject("a", "A.vok", "Alpha");
    // The number of project windows open while the setup dialog runs; stays -1 if setup never
    // runs.
    int windowsWhenAsked = -1;
    Ctx().dialogs = [&](QDialog& dialog) {
      dialogs_ << dialog.metaObject()->className();
      // Setup is the only dialog expected here; dynamic_cast to a reference throws std::bad_cast
      // for any other dialog.
      auto& setup = dynamic_cast<TfrmSetup&>(dialog);
      windowsWhenAsked =
          static_cast<int>(qobject_cast<TfrmMain*>(dialog.parentWidget())->ProjectWindows().size());
      setup.txtUserName->setText("alice");
      // Unchecked, so this test writes no association files.
      setup.chkAssociate->setChecked(false);
      return int(QDialog::Accepted);
    };
    // The precondition that makes start-up run setup: no settings file exists yet.
    QVERIFY(!QFile::exists(vok::SettingsFilePath().c_str()));
    auto main = Start({project});
    QVERIFY(main);
    QCOMPARE(dialogs_, QStringList{"vokgui::TfrmSetup"});
    // Zero shows that setup runs before the command-line project is opened.
    QCOMPARE(windowsWhenAsked, 0);
    QVERIFY(main->windowState() & Qt::WindowMaximized);
    QCOMPARE(main->windowTitle(), QString("Tellvane"));
    QCOMPARE(Ctx().currentUser, QString("alice"));
    QCOMPARE(Settings().ReadString("SETUP", "User", "?"), std::string("alice"));
    QCOMPARE(Captions(*main), QStringList{"Project: Alpha"});
  }

  void cancelledSetupStillOpensTheProjects() {
    // The default hook from MakeContext rejects the setup dialog here.
    const QString project = MakeProject("a", "A.vok", "Alpha");
    auto main = Start({project});
    QVERIFY(main);
    QCOMPARE(dialogs_, QStringList{"vokgui::TfrmSetup"});
    QCOMPARE(Ctx().currentUser, QString());
    // "?" is the default for an absent key: a cancelled setup stores no user.
    QCOMPARE(Settings().ReadString("SETUP", "User", "?"), std::string("?"));
    QCOMPARE(main->ProjectWindows().size(), 1);
  }

  void storedUserSkipsSetup() {
    StoreUser("bob");
    auto main = Start();
    QVERIFY(main);
    QVERIFY(dialogs_.isEmpty());
    QCOMPARE(Ctx().currentUser, QString("bob"));
    QVERIFY(main->ProjectWindows().isEmpty());
  }

  void threeCommandLineProjectsOpenInOrderThirdActive() {
    StoreUser("bob");
    // Three forms of path: an absolute one, a relative one with an upper-case extension, and a
    // bare file name, all resolved against Files() once it is the current directory.
    const QString a = MakeProject("a", "A.vok", "Alpha");
    MakeProject("b", "B.VOK", "Beta");
    MakeProject(".", "C.vok", "Gamma");
    // Relative paths, a bare file name among them, name files in the current directory; they
    // are kept absolute, as creating a project changes the current directory.
    QDir::setCurrent(Files());
    auto main = Start({a, "b/B.VOK", "C.vok"});
    QVERIFY(main);
    QCOMPARE(Captions(*main), (QStringList{"Project: Alpha", "Project: Beta", "Project: Gamma"}));
    const QList<TfrmProject*> windows = main->ProjectWindows();
    // The window opened last is the active one.
    QCOMPARE(main->ActiveMdiChild(), windows[2]);
    QCOMPARE(windows[0]->ArchiveDir(), Files() + "/a/");
    // C.vok lies in Files(), which is now the current directory, so its archive directory is the
    // current directory with a trailing separator.
    QCOMPARE(windows[2]->ArchiveDir(), QDir::currentPath() + "/");
    // Opened from a file: the work directory box shows the archive directory.
    QCOMPARE(windows[1]->ProjDir(), Files() + "/b/");
    // Each window gets its own component name (frmProject, then _1 and _2), and that name names
    // its settings section (see ProjectSection).
    QCOMPARE(windows[0]->ComponentName(), QString("frmProject"));
    QCOMPARE(windows[1]->ComponentName(), QString("frmProject_1"));
    QCOMPARE(windows[2]->ComponentName(), QString("frmProject_2"));
  }

  void sameProjectTwiceGivesTwoWindows() {
    StoreUser("bob");
    const QString a = MakeProject("a", "A.vok", "Alpha");
    // The same file twice is not merged: two windows open.
    auto main = Start({a, a});
    QVERIFY(main);
    QCOMPARE(Captions(*main), (QStringList{"Project: Alpha", "Project: Alpha"}));
  }

  // A file without a name gives the caption "Project: ", silently; arguments that name no file
  // (a missing one, Qt's options) open the same, and one box names them, with a word on Qt's
  // options where one looks like an option.
  void projectWithoutNameOrFileIsCaptionedProjectColon() {
    StoreUser("bob");
    const QString unnamed = MakeProject("a", "A.vok", QString());
    // This file is never created; the last check of the test makes sure opening did not create it
    // either.
    const QString missing = Files() + "/a/Missing.vok";
    struct Case {
      const char* name;
      QStringList arguments;
      QStringList shown;
    } cases[] = {
        {"named file", {unnamed}, {}},
        {"missing file",
         {unnamed, missing},
         {"Information: No project file could be read for the argument(s) \"" + missing +
          "\": their windows show no project."}},
        {"Qt's options",
         {"-style", "Fusion"},
         {"Information: No project file could be read for the argument(s) \"-style\", "
          "\"Fusion\": their windows show no project.\n\nEvery argument of vok names a project "
          "file. Qt's options are taken from the environment only (QT_STYLE_OVERRIDE=Fusion, "
          "QT_QPA_PLATFORM, ...)."}},
    };
    for (const Case& c : cases) {
      // A new context for each case, because each case starts its own window and that window takes
      // the context over.
      MakeContext();
      std::unique_ptr<TfrmMain> main;  // goes after the script, which refers to its context
      // Bound to the context before Start moves ownership into the window; the object stays where
      // it is, so the reference stays valid.
      ScriptedAnswers answers(*context_);
      main = Start(c.arguments);
      QVERIFY2(main, c.name);
      // One window for each argument, even for arguments that name no readable file.
      QCOMPARE(main->ProjectWindows().size(), c.arguments.size());
      for (const QString& caption : Captions(*main)) QCOMPARE(caption, QString("Project: "));
      // At most one Information box covers all unreadable arguments together; there is none when
      // every file was read.
      QCOMPARE(answers.shown, c.shown);
    }
    // Opening does not create the project file.
    QVERIFY(!QFile::exists(missing));
  }

  void openDialogOpensTheChosenFile() {
    StoreUser("bob");
    const QString a = MakeProject("a", "A.vok", "Alpha");
    auto main = Start();
    QVERIFY(main);
    QCOMPARE(Control<QAction>(main, "mnuProjOpen")->shortcut(), QKeySequence("Ctrl+O"));
    // A null QString from the chooser counts as a cancelled open dialog: nothing is opened.
    Ctx().chooseProjectFile = [] { return QString(); };
    Control<QAction>(main, "mnuProjOpen")->trigger();
    QVERIFY(main->ProjectWindows().isEmpty());
    Ctx().chooseProjectFile = [&] { return a; };
    Control<QAction>(main, "mnuProjOpen")->trigger();
    QCOMPARE(Captions(*main), QStringList{"Project: Alpha"});
  }

  // ---- menus and window commands ------------------------------------------------------------

  void menusCarryTheirItems() {
    StoreUser("bob");
    auto main = Start();
    QVERIFY(main);
    QStringList menus;
    for (QAction* action : main->menuBar()->actions()) menus << action->text();
    QCOMPARE(menus, (QStringList{"&File", "&Window", "&Help"}));
    QStringList file;
    // Separators are listed as "-", so the expected list shows where they sit.
    for (QAction* action : main->menuBar()->actions()[0]->menu()->actions())
      file << (action->isSeparator() ? QString("-") : action->text());
    QCOMPARE(file, (QStringList{"&Open project...", "&Create project...", "-", "S&etup...", "-",
                                "&Exit"}));
    QCOMPARE(Control<QAction>(main, "mnuAbout")->text(), QString("&About..."));
    QStringList help;
    for (QAction* action : main->menuBar()->actions()[2]->menu()->actions()) help << action->text();
    QCOMPARE(help, (QStringList{"&Help", "&About..."}));
    QCOMPARE(Control<QAction>(main, "mnuHelp")->shortcut(), QKeySequence(Qt::Key_F1));
  }

  void windowActionsEnabledExactlyWhileAChildExists() {
    StoreUser("bob");
    const QString a = MakeProject("a", "A.vok", "Alpha");
    const QString b = MakeProject("b", "B.vok", "Beta");
    auto main = Start();
    QVERIFY(main);
    // The three window-arrangement actions in a fixed order, so one comparison covers all of them.
    auto enabled = [&] {
      return QList<bool>{Control<QAction>(main, "actCascade")->isEnabled(),
                         Control<QAction>(main, "actTileHorizontally")->isEnabled(),
                         Control<QAction>(main, "actTileVertically")->isEnabled()};
    };
    QCOMPARE(enabled(), (QList<bool>{false, false, false}));
    // OpenProject gives the new window, or nullptr, which the QVERIFY below rejects.
    TfrmProject* first = main->OpenProject(a, QString());
    TfrmProject* second = main->OpenProject(b, QString());
    QVERIFY(first && second);
    QCOMPARE(enabled(), (QList<bool>{true, true, true}));

    // The window menu lists the children; choosing one activates it.
    emit Control<QMenu>(main, "mnuWindow")->aboutToShow();
    // Only entries whose text contains "Project: " are window entries; the menu's other actions
    // are skipped.
    QStringList listed;
    QAction* firstEntry = nullptr;
    for (QAction* action : Control<QMenu>(main, "mnuWindow")->actions()) {
      if (action->text().contains("Project: ")) {
        listed << action->text();
        if (!firstEntry) firstEntry = action;
      }
    }
    // Entries are numbered with an accelerator in the order the windows opened.
    QCOMPARE(listed, (QStringList{"&1 Project: Alpha", "&2 Project: Beta"}));
    QCOMPARE(main->ActiveMdiChild(), second);
    firstEntry->trigger();
    QCOMPARE(main->ActiveMdiChild(), first);

    // Closing the subwindows, which are the project windows' parents, removes the MDI children.
    second->parentWidget()->close();
    first->parentWidget()->close();
    // The children go away through the event loop, so the check is retried until it holds or the
    // QTRY timeout runs out.
    QTRY_COMPARE(enabled(), (QList<bool>{false, false, false}));
  }

  void tilesArrangeRowsAndColumns() {
    StoreUser("bob");
    const QString a = MakeProject("a", "A.vok", "Alpha");
    auto main = Start({a, a, a});
    QVERIFY(main);
    // Three subwindows showing the same project.
    QList<QMdiSubWindow*> subs = main->MdiArea()->subWindowList();
    QCOMPARE(subs.size(), 3);
    // The viewport rectangle is the space the tile actions share out.
    const QRect area = main->MdiArea()->viewport()->rect();

    Control<QAction>(main, "actTileHorizontally")->trigger();
    QList<QRect> rects;
    for (QMdiSubWindow* sub : subs) rects << sub->geometry();
    // Sorted by top, so the checks do not depend on the order of subWindowList.
    std::sort(rects.begin(), rects.end(), [](QRect l, QRect r) { return l.top() < r.top(); });
    for (const QRect& r : rects) QCOMPARE(r.width(), area.width());
    QCOMPARE(rects[0].top(), area.top());
    // QRect::bottom() is top + height - 1, so a next top of bottom + 1 means no gap and no
    // overlap. With the first row at the area's top and the last ending at its bottom, the three
    // rows fill the height.
    QCOMPARE(rects[1].top(), rects[0].bottom() + 1);
    QCOMPARE(rects[2].bottom(), area.bottom());

    Control<QAction>(main, "actTileVertically")->trigger();
    rects.clear();
    for (QMdiSubWindow* sub : subs) rects << sub->geometry();
    std::sort(rects.begin(), rects.end(), [](QRect l, QRect r) { return l.left() < r.left(); });
    for (const QRect& r : rects) QCOMPARE(r.height(), area.height());
    // The same rule for columns: each left is one past the previous right, and the last column
    // ends at the area's right edge.
    QCOMPARE(rects[1].left(), rects[0].right() + 1);
    QCOMPARE(rects[2].right(), area.right());
  }

  // ---- ending the program -------------------------------------------------------------------

  void exitSkipsTheCloseStepClosingRunsIt_data() {
    // Two rows: ending through the Exit menu action, and ending by closing the main window.
    QTest::addColumn<bool>("viaExit");
    QTest::newRow("Exit") << true;
    QTest::newRow("closing the main window") << false;
  }
  void exitSkipsTheCloseStepClosingRunsIt() {
    QFETCH(bool, viaExit);
    StoreUser("bob");
    const QString a = MakeProject("a", "A.vok", "Alpha");
    auto main = Start({a});
    QVERIFY(main);
    TfrmProject* window = main->ProjectWindows().value(0);
    QVERIFY(window);
    // An extra mask item, which reaches MASKS only when the project window runs its close step.
    Control<QComboBox>(window, "cboMask")->addItem("*.cpp");
    if (viaExit) {
      Control<QAction>(main, "mnuExit")->trigger();
      // Exiting() reports true once the Exit action has run.
      QVERIFY(main->Exiting());
    } else {
      QVERIFY(main->close());
    }
    // Destroying the window writes what it stores on destruction before the file is read below.
    main.reset();

    vok::IniFile settings = Settings();
    bool maskWritten = false;
    // Any MASKS value ending in "=*.cpp" counts; the key it is stored under is not checked.
    for (const std::string& line : settings.ReadSectionValues("MASKS"))
      maskWritten |= line.ends_with("=*.cpp");
    QCOMPARE(maskWritten, !viaExit);
    // Stored at the close step ("0") or as the windows were destroyed ("1").
    const std::string visible = viaExit ? "1" : "0";
    QCOMPARE(settings.ReadString("frmMain", "Visible", "?"), visible);
    QCOMPARE(settings.ReadString(ProjectSection("frmProject"), "Visible", "?"), visible);
  }

  void aRefusedCloseKeepsEverythingOpen() {
    StoreUser("bob");
    const QString a = MakeProject("a", "A.vok", "Alpha");
    auto main = Start({a, a});
    QVERIFY(main);
    // The settings file refuses writes: the project windows cannot store their masks.
    QFile::setPermissions(vok::SettingsFilePath().c_str(), QFile::ReadOwner | QFile::ReadGroup);
    // Scripted, so the failure is recorded as an "ErrorBox: ..." line and no real box waits for a
    // click.
    ScriptedAnswers script(Ctx());
    // close() gives false: the refusal keeps the main window and both project windows open.
    QVERIFY(!main->close());
    QVERIFY(main->isVisible());
    QCOMPARE(main->ProjectWindows().size(), 2);
    QVERIFY(!script.shown.isEmpty());
    QVERIFY(script.shown.first().startsWith("ErrorBox: Unable to write to "));
    // Write permission is given back before the window is destroyed at the end of the test.
    QFile::setPermissions(vok::SettingsFilePath().c_str(), QFile::ReadOwner | QFile::WriteOwner);
  }

  // ---- placements ---------------------------------------------------------------------------

  void twoProjectWindowsStoreTwoSections() {
    StoreUser("bob");
    const QString a = MakeProject("a", "A.vok", "Alpha");
    auto main = Start({a, a});
    QVERIFY(main);
    // Both project windows store their sections when the main window closes.
    QVERIFY(main->close());
    main.reset();
    vok::IniFile settings = Settings();
    // One section for each component name; the two windows never share one.
    for (const QString& component : {QString("frmProject"), QString("frmProject_1")}) {
      const std::string section = ProjectSection(component);
      QVERIFY2(!settings.ReadString(section, "NormPos", "").empty(), section.c_str());
      QCOMPARE(settings.ReadString(section, "PixelsPerInch", ""), std::string("96"));
      QVERIFY2(!settings.ReadString(section, "pnlArchive_Width", "").empty(), section.c_str());
    }
    // No third section is written when only two windows were open: the "none" default comes back.
    QCOMPARE(settings.ReadString(ProjectSection("frmProject_2"), "NormPos", "none"),
             std::string("none"));
    // The main window opened maximised because nothing was stored, and it stores "3";
    // closingOneProjectWindowStoresItsPlacement expects the same value for a maximised project
    // window.
    QCOMPARE(settings.ReadString("frmMain", "ShowCmd", ""), std::string("3"));
  }

  void storedPlacementAppliedOnlyAtTheSameDpi_data() {
    QTest::addColumn<int>("storedPpi");
    QTest::addColumn<bool>("positionsApplied");
    QTest::newRow("96 dpi") << 96 << true;
    QTest::newRow("120 dpi") << 120 << false;
  }
  void storedPlacementAppliedOnlyAtTheSameDpi() {
    QFETCH(int, storedPpi);
    QFETCH(bool, positionsApplied);
    StoreUser("bob");
    vok::IniFile settings = Settings();
    // Written before Start, so the window reads these values at start-up.
    settings.WriteString("frmMain", "ShowCmd", "1");
    settings.WriteString("frmMain", "PixelsPerInch", std::to_string(storedPpi));
    // NormPos lists left, top, right and bottom: "40,50,540,450" is the rectangle at (40,50), 500
    // wide and 400 high, compared below.
    settings.WriteString("frmMain", "NormPos", "40,50,540,450");
    auto main = Start();
    QVERIFY(main);
    // The show state applies in any case: normal, not the default maximised.
    QVERIFY(!(main->windowState() & Qt::WindowMaximized));
    // The positions apply only when the stored pixels per inch equal the context's 96; with 120
    // stored the window keeps its own geometry, though ShowCmd still applies.
    QCOMPARE(main->geometry() == QRect(40, 50, 500, 400), positionsApplied);
  }

  void placementRoundTripsThroughTheSettingsFile() {
    StoreUser("bob");
    const QString a = MakeProject("a", "A.vok", "Alpha");
    {
      // The first window lives only in this block, and closing and destroying it stores the
      // placement before the second Start. That Start makes a new context, because context_ was
      // moved into the first window.
      auto main = Start({a});
      QVERIFY(main);
      // Made normal before setGeometry, so the rectangle set here is the normal placement compared
      // after the restart.
      main->showNormal();
      main->setGeometry(30, 40, 700, 500);
      auto* sub = qobject_cast<QMdiSubWindow*>(main->ProjectWindows()[0]->parentWidget());
      sub->showNormal();
      sub->setGeometry(10, 20, 520, 380);
      QVERIFY(main->close());
    }
    auto main = Start({a});
    QVERIFY(main);
    QCOMPARE(main->geometry(), QRect(30, 40, 700, 500));
    auto* sub = qobject_cast<QMdiSubWindow*>(main->ProjectWindows()[0]->parentWidget());
    QCOMPARE(sub->geometry(), QRect(10, 20, 520, 380));
  }

  void closingOneProjectWindowStoresItsPlacement() {
    StoreUser("bob");
    const QString a = MakeProject("a", "A.vok", "Alpha");
    auto main = Start({a, a});
    QVERIFY(main);
    auto* first = qobject_cast<QMdiSubWindow*>(main->ProjectWindows()[0]->parentWidget());
    auto* second = qobject_cast<QMdiSubWindow*>(main->ProjectWindows()[1]->parentWidget());
    // Position 5,6 with a size of 400 by 300 is stored as NormPos "5,6,405,306": right is left
    // plus width, bottom is top plus height.
    first->setGeometry(5, 6, 400, 300);
    second->showMaximized();
    // Each subwindow stores its placement at its own close step.
    QVERIFY(first->close());
    QVERIFY(second->close());
    // Stored at the close step, while the main window is still open.
    vok::IniFile settings = Settings();
    QCOMPARE(settings.ReadString(ProjectSection("frmProject"), "NormPos", ""),
             std::string("5,6,405,306"));
    QCOMPARE(settings.ReadString(ProjectSection("frmProject"), "Visible", ""), std::string("0"));
    QCOMPARE(settings.ReadString(ProjectSection("frmProject_1"), "ShowCmd", ""), std::string("3"));
    // The windows are removed later through the event loop, so this is polled.
    QTRY_VERIFY(main->ProjectWindows().isEmpty());

    // The next windows take the sections in the order they open.
    TfrmProject* again = main->OpenProject(a, QString());
    // The reopened windows take frmProject and then frmProject_1 in the order they open. The first
    // gets the stored rectangle and the second the maximised state.
    QVERIFY(again);
    TfrmProject* maximised = main->OpenProject(a, QString());
    QVERIFY(maximised);
    QCOMPARE(again->parentWidget()->geometry(), QRect(5, 6, 400, 300));
    QVERIFY(maximised->parentWidget()->isMaximized());
  }

  void placementErrorsAreShownAndNotFatal() {
    StoreUser("bob");
    auto main = Start();
    QVERIFY(main);
    // Read-only for the owner, so the placement cannot be written when the window closes.
    QFile::setPermissions(vok::SettingsFilePath().c_str(), QFile::ReadOwner);
    ScriptedAnswers script(Ctx());
    // The close still succeeds: the error is shown but does not stop the program from ending,
    // unlike the refused close in aRefusedCloseKeepsEverythingOpen, where project windows could
    // not store their masks.
    QVERIFY(main->close());
    QCOMPARE(script.shown.size(), 1);
    QVERIFY(script.shown[0].startsWith("ErrorBox: Unable to write to "));
    // The ErrorBox text ends with a full stop.
    QVERIFY(script.shown[0].endsWith("."));
    QFile::setPermissions(vok::SettingsFilePath().c_str(), QFile::ReadOwner | QFile::WriteOwner);
  }

  // ---- setup --------------------------------------------------------------------------------

  void setupStoresTheNameAndRegistersTheAssociation() {
    StoreUser("bob");
    auto main = Start();
    QVERIFY(main);
    QString shownName;
    bool shownChecked = false;
    // Sets a hook that reads what the dialog shows, then enters a name and an association choice
    // and accepts. name and associate are captured by value because the hook runs after accept
    // returns; the results reach shownName and shownChecked by reference.
    auto accept = [&](const QString& name, bool associate) {
      Ctx().dialogs = [&, name, associate](QDialog& dialog) {
        auto& setup = dynamic_cast<TfrmSetup&>(dialog);
        shownName = setup.txtUserName->text();
        shownChecked = setup.chkAssociate->isChecked();
        setup.txtUserName->setText(name);
        setup.chkAssociate->setChecked(associate);
        return int(QDialog::Accepted);
      };
    };
    // The association files, expected under the test's data directory.
    const QString desktop = data_->path() + "/applications/vok.desktop";
    const QString mime = data_->path() + "/mime/packages/vok.xml";

    accept("carol", false);
    Control<QAction>(main, "mnuSetup")->trigger();
    QCOMPARE(shownName, QString("bob"));
    QCOMPARE(Ctx().currentUser, QString("carol"));
    QCOMPARE(Settings().ReadString("SETUP", "User", ""), std::string("carol"));
    // No association was chosen, so there is no desktop file.
    QVERIFY(!QFile::exists(desktop));

    accept("dave", true);
    Control<QAction>(main, "mnuSetup")->trigger();
    QCOMPARE(shownName, QString("carol"));
    QVERIFY(shownChecked);  // checked every time, whatever was chosen before
    QCOMPARE(Ctx().currentUser, QString("dave"));
    const QByteArray desktopBytes = ReadBytes(desktop);
    const QByteArray mimeBytes = ReadBytes(mime);
    // The desktop file's Exec line runs the quoted executable path with %F.
    QVERIFY(desktopBytes.contains(
        "Exec=" + QByteArray(vok::QuoteDesktopExecArgument(vok::ExecutablePath()).c_str()) +
        " %F"));
    QVERIFY(mimeBytes.contains("*.vok"));

    // The same hook again (dave, checked): registering a second time leaves both files byte for
    // byte as they were.
    Control<QAction>(main, "mnuSetup")->trigger();
    QCOMPARE(ReadBytes(desktop), desktopBytes);
    QCOMPARE(ReadBytes(mime), mimeBytes);

    // Cancel changes nothing.
    Ctx().dialogs = [](QDialog& dialog) {
      // Text typed into a dialog that is then rejected must not be stored.
      dynamic_cast<TfrmSetup&>(dialog).txtUserName->setText("eve");
      return int(QDialog::Rejected);
    };
    Control<QAction>(main, "mnuSetup")->trigger();
    QCOMPARE(Ctx().currentUser, QString("dave"));
    QCOMPARE(Settings().ReadString("SETUP", "User", ""), std::string("dave"));
  }

  void failedAssociationIsShownAndTheNameStays() {
    StoreUser("bob");
    auto main = Start();
    QVERIFY(main);
    // The data directory is a file: nothing can be created under it.
    const QString blocked = Files() + "/blocked";
    // A plain file as the data directory, so the applications directory cannot be made under it.
    WriteBytes(blocked, "x");
    // Changed after start-up, so only the setup below meets the blocked directory.
    qputenv("XDG_DATA_HOME", blocked.toUtf8());
    Ctx().dialogs = [](QDialog& dialog) {
      dynamic_cast<TfrmSetup&>(dialog).txtUserName->setText("frank");
      return int(QDialog::Accepted);
    };
    ScriptedAnswers script(Ctx());
    Control<QAction>(main, "mnuSetup")->trigger();
    // Exactly one box, the ErrorBox for the failed association.
    QCOMPARE(script.shown.size(), 1);
    QVERIFY(script.shown[0].startsWith("ErrorBox: "));
    // The name is stored even though the association failed.
    QCOMPARE(Ctx().currentUser, QString("frank"));
    QCOMPARE(Settings().ReadString("SETUP", "User", ""), std::string("frank"));
  }

  void setupErrorAtStartupEndsTheStartupSteps() {
    // No StoreUser: start-up runs setup, which fails on the blocked data directory.
    const QString a = MakeProject("a", "A.vok", "Alpha");
    const QString blocked = Files() + "/blocked";
    WriteBytes(blocked, "x");
    qputenv("XDG_DATA_HOME", blocked.toUtf8());
    Ctx().dialogs = [](QDialog& dialog) {
      dynamic_cast<TfrmSetup&>(dialog).txtUserName->setText("gina");
      return int(QDialog::Accepted);
    };
    // The window (and its context) goes after the script.
    std::unique_ptr<TfrmMain> main;
    // Bound to the context before Start takes it over; main, declared above, outlives the script.
    ScriptedAnswers script(Ctx());
    main = Start({a});
    QVERIFY(main);
    QCOMPARE(script.shown.size(), 1);
    // The error ends the start-up steps before the command-line project opens, though the name was
    // already stored.
    QVERIFY(main->ProjectWindows().isEmpty());
    QCOMPARE(Ctx().currentUser, QString("gina"));
  }

  // ---- About --------------------------------------------------------------------------------

  void aboutShowsTheVersionOfTheExecutable() {
    // A file carrying only a version record 2.10.0.123.
    QByteArray record = "VOK-VERSION-";
    // The record is a marker, four 16-bit numbers written low byte first, and an end marker; 123
    // gives the bytes 123 and 0, and 10 gives 10 and 0.
    record += "REC1";
    for (quint16 n : {quint16(2), quint16(10), quint16(0), quint16(123)}) {
      record += char(n & 0xff);
      record += char(n >> 8);
    }
    record += "VOK-";
    record += "END1";
    const QString fake = Files() + "/fake-vok";
    // Padding on both sides, so the record has to be found inside the file, not at its start or
    // end.
    WriteBytes(fake, QByteArray(100, 'x') + record + QByteArray(10, 'y'));
    TfrmAbout about(nullptr, fake);
    QCOMPARE(about.windowTitle(), QString("About VOK"));
    QCOMPARE(about.lblVerNb->text(), QString("Version 2.10.0 Build 123"));
    QCOMPARE(about.Label1->text(), QString("VOK"));
    QCOMPARE(about.Label2->text(), QString("Tellvane"));
    QCOMPARE(about.Image1->pixmap().size(), QSize(456, 168));
    QVERIFY(about.lblMoreHelp->text().startsWith("More info and help on: file://"));
    QVERIFY(about.lblMoreHelp->text().endsWith("/help/index.html"));
    // The dialog has a fixed size, the image's width.
    QCOMPARE(about.size(), QSize(456, 329));

    const QString noRecord = Files() + "/plain";
    WriteBytes(noRecord, "nothing here");
    // A file without a record shows the version as unknown.
    TfrmAbout unknown(nullptr, noRecord);
    QCOMPARE(unknown.lblVerNb->text(), QString("Version unknown"));
  }

  void aboutOfTheRunningBuildAndItsKeys() {
    TfrmAbout about;
    // The running test executable carries a version record, and the dialog shows its line.
    const vok::FileVersion version = vok::GetFileVersion(vok::ExecutablePath());
    QVERIFY(version.found);
    QCOMPARE(about.lblVerNb->text(), QString::fromStdString(vok::VersionLine(version)));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Return does not close About.
    QTest::keyClick(&about, Qt::Key_Return);
    QVERIFY(about.isVisible());
    // Escape closes it and rejects.
    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Rejected));
  }

  void aboutMenuShowsTheBox() {
    StoreUser("bob");
    auto main = Start();
    QVERIFY(main);
    Control<QAction>(main, "mnuAbout")->trigger();
    // About goes through ExecDialog: the default hook records its class name.
    QCOMPARE(dialogs_, QStringList{"vokgui::TfrmAbout"});
  }

  // ---- project creation ---------------------------------------------------------------------

  void projectNameKeyFilter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("blank, minus, digit") << "My Project-2"
                                         << "My Project-2";
    // The full stop and the underscore are dropped as they are typed; letters and the digit are
    // kept.
    QTest::newRow("full stop and underscore") << "My.Project_1"
                                              << "MyProject1";
    // "Å", which is outside ASCII, and the separators "/", "\" and ":" are dropped, leaving "bcd".
    QTest::newRow("outside ASCII and separators") << "Å/b\\c:d"
                                                  << "bcd";
  }
  void projectNameKeyFilter() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    TfrmNewProj dialog(Ctx());
    // Typed key by key, so each character passes the filter as it would from a keyboard.
    QTest::keyClicks(dialog.txtProjName, typed);
    QCOMPARE(dialog.txtProjName->text(), kept);
    // Backspace gets through the filter and removes the last kept character.
    QTest::keyClick(dialog.txtProjName, Qt::Key_Backspace);
    QCOMPARE(dialog.txtProjName->text(), kept.chopped(1));
  }

  void pastedProjectNameIsFilteredToo() {
    TfrmNewProj dialog(Ctx());
    QGuiApplication::clipboard()->setText("a.b_c d");
    // Pasting goes through the same filter: "a.b_c d" loses "." and "_" and keeps the blank.
    dialog.txtProjName->paste();
    QCOMPARE(dialog.txtProjName->text(), QString("abc d"));
  }

  void newProjectValidatesInOrder() {
    TfrmNewProj dialog(Ctx());
    QCOMPARE(dialog.windowTitle(), QString("New project"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(dialog.txtProjName->hasFocus());
    ScriptedAnswers script(Ctx());
    // Clears the record, clicks OK and gives back the boxes that click produced, so each check
    // sees only its own click's boxes.
    auto press = [&] {
      script.shown.clear();
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
      return script.shown;
    };
    // Validation runs in order (name, work directory, archive directory); each failure focuses its
    // field and keeps the dialog open.
    QCOMPARE(press(), QStringList{"Information: You must enter a project name."});
    QVERIFY(dialog.txtProjName->hasFocus());
    QVERIFY(dialog.isVisible());

    dialog.txtProjName->setText("   ");  // blanks pass
    QCOMPARE(press(),
             QStringList{"Information: You must enter a path where your work files is located."});
    // The focus goes to the directory edit's LineEdit(), not to the composite control.
    QVERIFY(dialog.txtProjDir->LineEdit()->hasFocus());

    dialog.txtProjDir->setText("/typed/by/hand");
    QCOMPARE(dialog.txtArchiveDir->text(), QString());  // typing does not fill it
    QCOMPARE(press(), QStringList{"Information: You must enter a path for your archive."});
    QVERIFY(dialog.txtArchiveDir->LineEdit()->hasFocus());

    dialog.txtArchiveDir->setText("/arch");
    // With all three fields filled there is no box, and the dialog accepts.
    QCOMPARE(press(), QStringList{});
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }

  void chosenWorkDirFillsTheArchiveDir() {
    TfrmNewProj dialog(Ctx());
    dialog.txtArchiveDir->setText("/old");
    // A null choice counts as cancel: the archive directory stays "/old".
    Ctx().chooseDirectory = [](const QString&) { return QString(); };
    dialog.txtProjDir->Browse();
    QCOMPARE(dialog.txtArchiveDir->text(), QString("/old"));
    Ctx().chooseDirectory = [](const QString&) { return QString("/home/w"); };
    dialog.txtProjDir->Browse();
    QCOMPARE(dialog.txtProjDir->text(), QString("/home/w"));
    // The archive directory becomes the chosen work directory plus "/VOKArchive".
    QCOMPARE(dialog.txtArchiveDir->text(), QString("/home/w/VOKArchive"));
    // The chosen root gives a doubled separator, as a plain join does.
    Ctx().chooseDirectory = [](const QString&) { return QString("/"); };
    dialog.txtProjDir->Browse();
    QCOMPARE(dialog.txtArchiveDir->text(), QString("//VOKArchive"));
  }

  void createProjectDemo() {
    StoreUser("bob");
    auto main = Start();
    QVERIFY(main);
    const QString work = Files() + "/Work";
    QDir().mkpath(work);
    WriteBytes(work + "/Unit1.pas", "unit Unit1;");
    Ctx().chooseDirectory = [&](const QString&) { return work; };
    // Fills the new-project dialog as a user would, browsing through the chooser above. OKBtnClick
    // runs validation and creation, and the dialog's result is returned in place of the modal
    // loop's.
    Ctx().dialogs = [&](QDialog& dialog) {
      auto& newProj = dynamic_cast<TfrmNewProj&>(dialog);
      QTest::keyClicks(newProj.txtProjName, "Demo");
      newProj.txtProjDir->Browse();
      newProj.OKBtnClick();
      return newProj.result();
    };
    Control<QAction>(main, "mnuProjCreate")->trigger();

    // The archive is VOKArchive under the work directory; the project file takes the typed name
    // with a ".VOK" extension.
    const QString projectFile = work + "/VOKArchive/Demo.VOK";
    const QByteArray bytes = ReadBytes(projectFile);
    QCOMPARE(bytes.size(), 47);
    QCOMPARE(bytes, QByteArray("[PROJECT]\r\nName=Demo\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n"));
    QCOMPARE(Captions(*main), QStringList{"Project: Demo"});
    TfrmProject* window = main->ProjectWindows()[0];
    QCOMPARE(main->ActiveMdiChild(), window);
    QCOMPARE(window->ArchiveDir(), work + "/VOKArchive/");
    QCOMPARE(window->ProjDir(), work + "/");
    // The new project's file list is shown at once.
    QVERIFY(Control<QTreeView>(window, "lvProjFiles")->isVisibleTo(window));
  }

  void createProjectCancelledOrRefused() {
    StoreUser("bob");
    auto main = Start();
    QVERIFY(main);
    // Cancel: nothing created, nothing opened.
    Control<QAction>(main, "mnuProjCreate")->trigger();
    // The default hook rejects the dialog, so nothing is created or opened.
    QCOMPARE(dialogs_, QStringList{"vokgui::TfrmNewProj"});
    QVERIFY(main->ProjectWindows().isEmpty());

    // An archive directory whose parent is missing cannot be created.
    const QString archive = Files() + "/no/such/VOKArchive";
    // Enters a valid name and work directory, but an archive path two levels below a directory
    // that does not exist.
    Ctx().dialogs = [&](QDialog& dialog) {
      auto& newProj = dynamic_cast<TfrmNewProj&>(dialog);
      newProj.txtProjName->setText("Demo");
      newProj.txtProjDir->setText(Files());
      newProj.txtArchiveDir->setText(archive);
      newProj.OKBtnClick();
      return newProj.result();
    };
    ScriptedAnswers script(Ctx());
    Control<QAction>(main, "mnuProjCreate")->trigger();
    // The refusal is a Plain box; no directory is made and no window opens.
    QCOMPARE(script.shown, QStringList{"Plain: Cant create Archive dir"});
    QVERIFY(!QDir(archive).exists());
    QVERIFY(main->ProjectWindows().isEmpty());
  }

  // ---- message boxes ------------------------------------------------------------------------

  void errorBoxAddsTheFullStopByTheRule_data() {
    // Each row holds the thrown message and the ErrorBox line expected for it.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // Messages ending in a letter or a digit get a full stop; those ending in "." or "!" stay as
    // they are.
    QTest::newRow("letter") << "Unable to write to x"
                            << "ErrorBox: Unable to write to x.";
    QTest::newRow("full stop") << "Done."
                               << "ErrorBox: Done.";
    QTest::newRow("exclamation sorts before") << "Stop!"
                                              << "ErrorBox: Stop!";
    QTest::newRow("digit sorts after") << "Code 5"
                                       << "ErrorBox: Code 5.";
  }
  void errorBoxAddsTheFullStopByTheRule() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    ScriptedAnswers script(Ctx());
    // The call throws inside Guarded; the test expects false back and the exception's text in a
    // single ErrorBox.
    QVERIFY(!Guarded(Ctx(), nullptr, [&] { throw std::runtime_error(message.toStdString()); }));
    QCOMPARE(script.shown, QStringList{shown});
  }

  // The real boxes: caption, icon and buttons of each kind (answered as soon as they show).
  void realBoxesShowTheirKind_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    const int ok = QMessageBox::Ok;
    QTest::newRow("Error") << "Error"
                           << "Error" << int(QMessageBox::Critical) << ok;
    QTest::newRow("Information") << "Information"
                                 << "Information" << int(QMessageBox::Information) << ok;
    // Plain boxes and ErrorBox take the application title as their caption; the other kinds take
    // their own name.
    QTest::newRow("Plain") << "Plain" << Title() << int(QMessageBox::NoIcon) << ok;
    QTest::newRow("Confirm") << "Confirm"
                             << "Confirm" << int(QMessageBox::Question)
                             << int(QMessageBox::Yes | QMessageBox::No);
    QTest::newRow("ErrorBox") << "ErrorBox" << Title() << int(QMessageBox::Critical) << ok;
  }
  void realBoxesShowTheirKind() {
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QString seenCaption, seenText;
    int seenIcon = -1, seenButtons = -1;
    // A zero-interval timer fires once the box's modal loop runs. It records what the box shows
    // and clicks Yes where there is one, otherwise OK, so Confirm gives true.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      seenCaption = box->windowTitle();
      seenText = box->text();
      seenIcon = box->icon();
      seenButtons = int(box->standardButtons());
      box->button(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok)
          ->click();
    });
    // QtPrompts with no script and no parent, so the real boxes are shown.
    QtPrompts prompts;
    if (kind == "Error") prompts.ShowError("text");
    if (kind == "Information") prompts.ShowInformation("text");
    if (kind == "Plain") prompts.ShowPlain("text");
    if (kind == "Confirm") QVERIFY(prompts.Confirm("text"));
    if (kind == "ErrorBox") prompts.ShowErrorBox("text");
    QCOMPARE(seenCaption, caption);
    // Only ErrorBox adds the full stop.
    QCOMPARE(seenText, kind == "ErrorBox" ? QString("text.") : QString("text"));
    QCOMPARE(seenIcon, icon);
    QCOMPARE(seenButtons, buttons);
  }

  void realInputBoxKeepsToTheLength() {
    int maxLength = -1;
    // Types eight characters into the real box's edit; its maxLength keeps five, and Return
    // accepts.
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      QVERIFY(dialog);
      auto* edit = dialog->findChild<QLineEdit*>();
      QVERIFY(edit);
      maxLength = edit->maxLength();
      edit->selectAll();
      QTest::keyClicks(edit, "abcdefgh");
      QTest::keyClick(edit, Qt::Key_Return);
    });
    QtPrompts prompts;
    std::string text = "old";
    QVERIFY(prompts.InputText("Label", "Enter label", 5, text));
    QCOMPARE(maxLength, 5);
    // "abcdefgh" cut to five characters gives "abcde".
    QCOMPARE(text, std::string("abcde"));
  }

  void scriptedPromptsAnswerInOrder() {
    ScriptedAnswers script(Ctx());
    script.confirms = {true};
    // One entry, then a null QString, which answers Cancel.
    script.inputs = {QString("abcdef"), QString()};
    // The context's MakePrompts gives the scripted prompts, which answer from the script that is
    // alive at each call.
    const auto made = Ctx().MakePrompts(nullptr);
    QtPrompts& prompts = *made;
    QVERIFY(prompts.Confirm("Overwrite existing file?"));
    QVERIFY(!prompts.Confirm("again"));  // no answer left: No
    std::string text = "old";
    // "abcdef" is cut to the maxLength of 3.
    QVERIFY(prompts.InputText("Label", "Enter label", 3, text));
    QCOMPARE(text, std::string("abc"));
    // The null QString cancels: the call gives false and text keeps "abc".
    QVERIFY(!prompts.InputText("Label", "Enter label", 3, text));
    QCOMPARE(text, std::string("abc"));
    prompts.ShowPlain("Cant make file readonly");
    QCOMPARE(script.shown, (QStringList{"Confirm: Overwrite existing file?", "Confirm: again",
                                        "Input: Enter label", "Input: Enter label",
                                        "Plain: Cant make file readonly"}));
  }
};

// Makes the application object and runs each private slot as a test, with init before it and
// cleanup after it.
QTEST_MAIN(ShellTest)
#include "shell_test.moc"
