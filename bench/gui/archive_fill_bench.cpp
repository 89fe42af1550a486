// Filling the archive list of a project window: model and view on the offscreen platform.
//
// BM_FillArchiveList: rows already built (10% locked) go into the list model, the view lays
// them out, columns 1 and 5 are fitted, and the visible part is painted once.
// BM_RefreshArchiveList: a project window's full refresh on a real archive directory with 10
// read-only revisions per file and 10% of the files locked (one listing of the directory, one
// reading of the project file, then the fill).
//
// Each run reports the peak resident set size (peak_rss_MiB) of the process during that
// benchmark: the peak is reset before it starts (/proc/self/clear_refs).
#include "controls.h"
#include "gui/archive_model.h"
#include "gui/fProject.h"
#include "gui/gui_context.h"
#include "gui/report_view.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "project/archive_rows.h"
#include "store/ini_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

void ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double PeakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

std::string FileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Unit%05d.%s", i, i % 3 == 0 ? "dfm" : "pas");
  return name;
}

std::vector<vok::ArchiveRow> MakeRows(int count) {
  std::vector<vok::ArchiveRow> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    vok::ArchiveRow row;
    row.number = i + 1;
    row.fileName = FileName(i);
    row.image = vok::FileImageIndex(row.fileName);
    row.version = "1.9";
    if (i % 10 == 0) row.lockText = i % 20 == 0 ? "ann" : "bob(1.3)";
    row.description = "Description of revision 1.9 of " + row.fileName;
    if (i % 7 == 0) row.label = "release-2.1";
    rows.push_back(std::move(row));
  }
  return rows;
}

void BM_FillArchiveList(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<vok::ArchiveRow> rows = MakeRows(count);
  QTreeView view;
  vokgui::ReportModel model(vokgui::ArchiveColumnCaptions());
  view.setModel(&model);
  vokgui::SetupReportView(&view, QAbstractItemView::ExtendedSelection);
  view.resize(775, 554);
  view.show();
  ResetPeakMemory();
  for (auto _ : state) {
    std::vector<vokgui::ReportModel::Row> modelRows;
    modelRows.reserve(rows.size());
    for (const vok::ArchiveRow& row : rows) modelRows.push_back(vokgui::ArchiveModelRow(row));
    model.SetRows(std::move(modelRows));
    vokgui::FitColumnToContents(&view, 1);
    vokgui::FitColumnToContents(&view, 5);
    view.viewport()->repaint();
    QCoreApplication::processEvents();
  }
  state.counters["peak_rss_MiB"] = PeakMemoryMiB();
  state.counters["rows"] = count;
}
BENCHMARK(BM_FillArchiveList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// An archive directory written directly: the project file as bytes (one section per file with
// ten descriptions, LOCKS for 10% of the files) and ten read-only revision files per file.
class Archive {
 public:
  explicit Archive(int files) {
    const std::string dir = dir_.path().toStdString() + "/";
    std::string locks = "[LOCKS]\r\n";
    std::string ini = "[PROJECT]\r\nName=Bench\r\n";
    for (int i = 0; i < files; ++i) {
      const std::string name = FileName(i);
      ini += "[" + name + "]\r\n";
      for (int v = 0; v < 10; ++v) {
        const std::string version = "1." + std::to_string(v);
        ini += version + "=Description " + version + "\r\n";
        const std::string path = dir + name + "@" + version;
        std::ofstream(path) << name << ' ' << version << '\n';
        static_cast<void>(vok::Fs().SetReadOnly(path, true));
      }
      if (i % 10 == 0) locks += name + "@1." + std::to_string(i % 20 == 0 ? 9 : 3) + "=ann\r\n";
    }
    std::ofstream(dir + "Bench.VOK", std::ios::binary) << ini << locks;
    projectFile_ = dir + "Bench.VOK";
  }
  QString Dir() const { return dir_.path() + "/"; }
  const std::string& ProjectFile() const { return projectFile_; }

 private:
  QTemporaryDir dir_;
  std::string projectFile_;
};

void BM_RefreshArchiveList(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  static std::map<int, std::unique_ptr<Archive>> archives;
  auto& archive = archives[count];
  if (!archive) archive = std::make_unique<Archive>(count);
  // On the settings file of the run (XDG_CONFIG_HOME); made first, so that it outlives the window.
  vokgui::GuiContext context(vok::SettingsFilePath());
  vokgui::TfrmProject window(context, nullptr);
  window.resize(775, 554);
  window.show();
  window.SetProjectIni(std::make_unique<vok::IniFile>(archive->ProjectFile()));
  window.SetArchiveDir(archive->Dir());
  ResetPeakMemory();
  for (auto _ : state) {
    window.RefreshArchiveList();
    vokgui::test::Control<QTreeView>(&window, "lvArchiveFiles")->viewport()->repaint();
    QCoreApplication::processEvents();
  }
  if (vokgui::test::Control<vokgui::ReportModel>(&window, "ArchiveModel")->rowCount() != count)
    state.SkipWithError("wrong row count");
  state.counters["peak_rss_MiB"] = PeakMemoryMiB();
  state.counters["rows"] = count;
}
BENCHMARK(BM_RefreshArchiveList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The settings file of a benchmark run stays out of the user's own.
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
