// Shared by the project window tests: real projects in temporary directories, a main window on
// the offscreen platform and a settings file of the test's own (MainWindowFixture puts them
// together for each test function).
#pragma once

#include "controls.h"
#include "gui/app_context.h"
#include "gui/archive_model.h"
#include "gui/directory_edit.h"
#include "gui/fMain.h"
#include "gui/fMemberArchive.h"
#include "gui/fProject.h"
#include "gui/notice_bar.h"
#include "gui/report_view.h"
#include "platform/fs.h"
#include "scripted_gui_context.h"
#include "store/ini_file.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QObject>
#include <QPalette>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <memory>
#include <string>

namespace vokgui::test {

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.exists()) static_cast<void>(vok::Fs().SetReadOnly(S(path), false));
  QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  file.write(bytes);
}

inline QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

inline bool IsReadOnly(const QString& path) {
  return vok::Fs().IsReadOnly(S(path));
}

// A project: archive directory with the project file, and a work directory.
class Project {
 public:
  explicit Project(const QString& name = QStringLiteral("Demo")) {
    QDir(root_.path()).mkpath(QStringLiteral("archive"));
    QDir(root_.path()).mkpath(QStringLiteral("workfiles"));
    ini_ = std::make_unique<vok::IniFile>(S(ProjectFile()));
    ini_->WriteString("PROJECT", "Name", S(name));
  }
  QString ArchiveDir() const { return root_.path() + QStringLiteral("/archive/"); }
  QString WorkDir() const { return root_.path() + QStringLiteral("/workfiles/"); }
  QString ProjectFile() const { return ArchiveDir() + QStringLiteral("Demo.VOK"); }
  vok::IniFile& Ini() { return *ini_; }

  // A read-only revision file with its description.
  void AddRevision(const QString& file, const QString& version, const QByteArray& content = {},
                   const QString& description = QStringLiteral("desc")) {
    const QString path = ArchiveDir() + file + QLatin1Char('@') + version;
    WriteBytes(path, content.isEmpty() ? (file + QLatin1Char(' ') + version).toUtf8() : content);
    static_cast<void>(vok::Fs().SetReadOnly(S(path), true));
    ini_->WriteString(S(file), S(version), S(description));
  }
  void Lock(const QString& file, const QString& version, const QString& user) {
    ini_->WriteString("LOCKS", S(file + QLatin1Char('@') + version), S(user));
  }
  void Label(const QString& file, const QString& version, const QString& label) {
    ini_->WriteString("LABELS", S(file + QLatin1Char('@') + version), S(label));
  }
  QString LockOf(const QString& file, const QString& version) const {
    return Q(ini_->ReadString("LOCKS", S(file + QLatin1Char('@') + version), ""));
  }
  QString LabelOf(const QString& file, const QString& version) const {
    return Q(ini_->ReadString("LABELS", S(file + QLatin1Char('@') + version), ""));
  }
  void AddWorkFile(const QString& file, const QByteArray& content = "work") {
    WriteBytes(WorkDir() + file, content);
  }

 private:
  QTemporaryDir root_;
  std::unique_ptr<vok::IniFile> ini_;
};

// The settings file lives in a temporary directory of the test run; the user is "ann".
class SettingsHome {
 public:
  SettingsHome() {
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    Reset();
  }
  QString File() const { return dir_.path() + QStringLiteral("/VOK.INI"); }
  void Reset() {
    QFile::remove(File());
    vok::IniFile(S(File())).WriteString("SETUP", "User", "ann");
  }
  vok::IniFile Ini() const { return vok::IniFile(S(File())); }

 private:
  QTemporaryDir dir_;
};

// A clock that moves only when the program sleeps: a command's waits at their real lengths pass
// at once. Install it (vok::ScopedFileOps) while no look at the work files runs.
class ManualClock : public vok::FileOps {
 public:
  std::chrono::steady_clock::time_point SteadyNow() override { return now_; }
  void Sleep(std::chrono::nanoseconds duration) override { now_ += duration; }

 private:
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

// Whether the status column shows what was found: no work file says "Checking..." any more.
inline bool StatusShown(TfrmProject* window) {
  const QString checking = QCoreApplication::translate("vokgui::TfrmProject", "Checking...");
  const ReportModel* model = Control<ReportModel>(window, "WorkModel");
  for (int row = 0; row < model->rowCount(); ++row) {
    const QString text = model->index(row, 3).data().toString();
    if (text == checking || text == QLatin1String("Checking...")) return false;
  }
  return true;
}

// Lets the window's look at its work files finish and show (a few seconds at most).
inline void WaitForStatus(TfrmProject* window) {
  if (!QTest::qWaitFor([window] { return StatusShown(window); }, 20000))
    qWarning("the status column still says Checking...");
}

// Column texts of a list model, one QStringList per row.
inline QStringList Column(const QAbstractItemModel* model, int column) {
  QStringList texts;
  for (int row = 0; row < model->rowCount(); ++row)
    texts << model->index(row, column).data().toString();
  return texts;
}

inline void SelectRows(QTreeView* view, const QList<int>& rows) {
  view->clearSelection();
  for (int row : rows) {
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

inline int RowOf(const QAbstractItemModel* model, const QString& fileName) {
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->index(row, 1).data().toString() == fileName) return row;
  return -1;
}

inline void Activate(TfrmMain* main, QWidget* child) {
  auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
  QVERIFY(sub);
  main->MdiArea()->setActiveSubWindow(sub);
}

// Closes every child window and lets the deferred deletions run.
inline void CloseAll(TfrmMain* main) {
  main->MdiArea()->closeAllSubWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens project (with its work directory listed when workDir is given) and makes it active.
inline TfrmProject* OpenActive(TfrmMain* main, const QString& projectFile, const QString& workDir) {
  TfrmProject* window = main->OpenProject(projectFile, workDir);
  if (window) Activate(main, window);
  return window;
}

// Selects the rows of the named files in the archive list or the work list.
inline void SelectArchive(TfrmProject* window, const QStringList& names) {
  QList<int> rows;
  for (const QString& name : names)
    rows << RowOf(Control<ReportModel>(window, "ArchiveModel"), name);
  SelectRows(Control<QTreeView>(window, "lvArchiveFiles"), rows);
}
inline void SelectWork(TfrmProject* window, const QStringList& names) {
  QList<int> rows;
  for (const QString& name : names) rows << RowOf(Control<ReportModel>(window, "WorkModel"), name);
  SelectRows(Control<QTreeView>(window, "lvProjFiles"), rows);
}

inline void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A fresh main window for one test function on a scripted context of home's settings file (the
// user "ann"), shown and on screen; false when it never showed.
inline bool StartMain(std::unique_ptr<TfrmMain>& main, const SettingsHome& home) {
  auto context = std::make_unique<ScriptedGuiContext>(S(home.File()));
  context->currentUser = QStringLiteral("ann");
  main = std::make_unique<TfrmMain>(std::move(context));
  main->show();
  return QTest::qWaitForWindowExposed(main.get());
}

// Closes every child window, then the main window, and lets the deletions run.
inline void StopMain(std::unique_ptr<TfrmMain>& main) {
  CloseAll(main.get());
  main.reset();
  FlushDeletes();
}

// A dark palette of the kind desktop themes set, for the lists' colours on a dark ground.
inline QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  dark.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2b));
  dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
  dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
  dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
  dark.setColor(QPalette::Mid, QColor(0x40, 0x40, 0x40));
  dark.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
  return dark;
}

// The frame of a test program of the windows: one settings home for the program (the user
// "ann", reset before each test function) and a fresh main window on a scripted context for
// each test function, closed with its children after it. A test class derives from it and adds
// its test functions as private slots; one that declares initTestCase, init or cleanup of its
// own replaces the frame's.
class MainWindowFixture : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<SettingsHome> home_;
  std::unique_ptr<TfrmMain> main_;

  // The window of project, active, with workDir listed; none given: the work directory
  // remembered for the project, if any.
  TfrmProject* Open(Project& project, const QString& workDir = QString()) {
    return OpenActive(main_.get(), project.ProjectFile(), workDir);
  }
  // The window of project, active, with the project's work directory listed.
  TfrmProject* OpenWork(Project& project) { return Open(project, project.WorkDir()); }
  // The main window made anew after palette is set, as at a start on that palette (the windows
  // take their colours when they are made); false when it never showed.
  bool RestartMainOn(const QPalette& palette) {
    StopMain(main_);
    QApplication::setPalette(palette);
    return StartMain(main_, *home_);
  }

 private slots:
  void initTestCase() { home_ = std::make_unique<SettingsHome>(); }
  void init() {
    home_->Reset();
    QVERIFY(StartMain(main_, *home_));
  }
  void cleanup() { StopMain(main_); }
};

}  // namespace vokgui::test
