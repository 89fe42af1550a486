// The project window's commands over many rows, through the window's own command path: the
// rows selected in the archive list, the menu item triggered, questions answered by a script,
// the lists rebuilt afterwards, as a user's click runs them.
//
// An archive of N files with one read-only revision each (every revision locked by the user for
// the unlock), a project window with its work directory listed, all rows selected:
// BM_WindowAddLabel: "Add label..." of every row (one transaction, then the archive list).
// BM_WindowUnlock: "Unlock" of every row (the locks written again before each run, untimed).
// BM_WindowCopyOut: "Copy out" of every row over the work files of the run before (N copies
// made durable together, then the work list).
#include "controls.h"
#include "gui/fMain.h"
#include "gui/fProject.h"
#include "gui/report_view.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "scripted_gui_context.h"
#include "store/ini_file.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using vokgui::test::Scripted;
using vokgui::test::ScriptedAnswers;

std::string FileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Unit%05d.pas", i);
  return name;
}

class Project {
 public:
  explicit Project(int files) : files_(files) {
    QDir(root_.path()).mkpath("archive");
    QDir(root_.path()).mkpath("workfiles");
    for (int i = 0; i < files; ++i) {
      const std::string path = ArchiveDir() + FileName(i) + "@1.0";
      std::ofstream(path) << FileName(i) << " revision 1.0\n";
      static_cast<void>(vok::Fs().SetReadOnly(path, true));
    }
    WriteProjectFile(true);
  }
  std::string ArchiveDir() const { return root_.path().toStdString() + "/archive/"; }
  std::string WorkDir() const { return root_.path().toStdString() + "/workfiles/"; }
  std::string ProjectFile() const { return ArchiveDir() + "Bench.VOK"; }

  // The project file with a description per revision and, when locked, a lock on each.
  void WriteProjectFile(bool locked) const {
    std::string ini = "[PROJECT]\r\nName=Bench\r\n[LOCKS]\r\n";
    for (int i = 0; locked && i < files_; ++i) ini += FileName(i) + "@1.0=ann\r\n";
    ini += "[LABELS]\r\n";
    for (int i = 0; i < files_; ++i) ini += "[" + FileName(i) + "]\r\n1.0=Inital revison\r\n";
    std::ofstream(ProjectFile(), std::ios::binary | std::ios::trunc) << ini;
  }

 private:
  QTemporaryDir root_;
  int files_;
};

// A main window with the project's window open, active and every archive row selected.
struct Window {
  explicit Window(const Project& project) {
    // The settings file of the run (XDG_CONFIG_HOME), the user "ann", boxes answered by script.
    auto context = std::make_unique<vokgui::test::ScriptedGuiContext>(vok::SettingsFilePath());
    context->currentUser = QStringLiteral("ann");
    main = std::make_unique<vokgui::TfrmMain>(std::move(context));
    main->show();
    window = main->OpenProject(QString::fromStdString(project.ProjectFile()),
                               QString::fromStdString(project.WorkDir()));
    if (window) {
      main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window->parentWidget()));
    }
  }
  void SelectAll() const {
    vokgui::test::Control<QTreeView>(window, "lvArchiveFiles")->selectAll();
  }
  std::unique_ptr<vokgui::TfrmMain> main;
  vokgui::TfrmProject* window = nullptr;
};

void Run(benchmark::State& state, bool locked, const std::function<void(Window&)>& command) {
  const int count = static_cast<int>(state.range(0));
  const Project project(count);
  project.WriteProjectFile(locked);
  Window window(project);
  if (!window.window ||
      vokgui::test::Control<vokgui::ReportModel>(window.window, "ArchiveModel")->rowCount() !=
          count) {
    state.SkipWithError("the project did not open with every row");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (locked) project.WriteProjectFile(true);
    window.window->RefreshArchiveList();
    window.SelectAll();
    state.ResumeTiming();
    command(window);
  }
  state.counters["rows"] = count;
}

void BM_WindowAddLabel(benchmark::State& state) {
  Run(state, false, [](Window& window) {
    ScriptedAnswers answers(Scripted(*window.main));
    answers.inputs = {QStringLiteral("release-2")};
    vokgui::test::Control<QAction>(window.window, "mnuAddLabel")->trigger();
  });
}
BENCHMARK(BM_WindowAddLabel)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WindowUnlock(benchmark::State& state) {
  Run(state, true, [](Window& window) {
    ScriptedAnswers answers(Scripted(*window.main));
    vokgui::test::Control<QAction>(window.window, "mnuUnlock")->trigger();
  });
}
BENCHMARK(BM_WindowUnlock)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WindowCopyOut(benchmark::State& state) {
  Run(state, false, [](Window& window) {
    ScriptedAnswers answers(Scripted(*window.main));
    vokgui::test::Control<QAction>(window.window, "mnuCopyOut")->trigger();
  });
}
BENCHMARK(BM_WindowCopyOut)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The settings file of a benchmark run stays out of the user's own; the user is "ann".
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
  QApplication app(argc, argv);
  vok::IniFile(settings.path().toStdString() + "/VOK.INI").WriteString("SETUP", "User", "ann");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
