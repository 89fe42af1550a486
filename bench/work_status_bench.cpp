// The status of 10,000 work files against an archive of 10,000 files x 10 revisions, with an
// empty cache (cold) and with the cache of an earlier look (warm), beside the floor: listing both
// directories with attributes, which every status must do.
//
// The work files: 80% equal their latest revision, 10% an older one, 5% are modified to another
// size and 5% to the size of their latest revision (read to the first differing byte). Files of
// about 1 KB; every tenth file locked. The data is generated once in $TMPDIR and removed at exit;
// the benchmark waits two seconds after writing it, since files changed within the last two
// seconds are never recorded in the cache. "Cold" means no status cache: the files themselves
// are in the page cache after the first run, as on a workstation that used them recently.
#include "platform/fs.h"
#include "project/work_status.h"
#include "store/ini_file.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr int kFiles = 10000;
constexpr int kRevisions = 10;

std::string Name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Unit%05d.pas", i);
  return name;
}

std::string Content(int i, int revision) {
  std::string text =
      "unit U" + std::to_string(i) + "; // revision " + std::to_string(revision) + "\n";
  while (text.size() < 1000) text += "  Value := Value + " + std::to_string(text.size()) + ";\n";
  return text;
}

void Write(const std::string& path, const std::string& bytes, bool readOnly) {
  std::ofstream(path, std::ios::binary) << bytes;
  if (readOnly) ::chmod(path.c_str(), 0444);
}

class Data {
 public:
  Data() {
    root_ =
        std::filesystem::temp_directory_path() / ("vok-status-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "work");
    std::filesystem::create_directories(root_ / "archive");
    std::filesystem::create_directories(root_ / "cache");
    std::string project = "[PROJECT]\r\nName=Bench\r\n\r\n[LOCKS]\r\n";
    for (int i = 0; i < kFiles; i += 10)
      project += Name(i) + "@1.9=user" + std::to_string(i % 3) + "\r\n";
    project += "\r\n[LABELS]\r\n\r\n";
    for (int i = 0; i < kFiles; ++i) {
      project += "[" + Name(i) + "]\r\n";
      for (int r = 0; r < kRevisions; ++r) {
        Write(Archive() + Name(i) + "@1." + std::to_string(r), Content(i, r), true);
        project += "1." + std::to_string(r) + "=rev\r\n";
      }
      project += "\r\n";
      std::string work = Content(i, kRevisions - 1);
      if (i % 10 == 1) work = Content(i, 3);
      if (i % 20 == 2) work += "changed\n";
      if (i % 20 == 12) work[work.size() / 2] = '#';
      Write(Work() + Name(i), work, i % 10 != 0);
    }
    std::ofstream(Archive() + "Bench.VOK", std::ios::binary) << project;
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
  ~Data() { std::filesystem::remove_all(root_); }

  std::string Work() const { return (root_ / "work").string() + "/"; }
  std::string Archive() const { return (root_ / "archive").string() + "/"; }
  std::string Cache() const { return (root_ / "cache").string(); }

 private:
  std::filesystem::path root_;
};

Data& TheData() {
  static Data data;
  return data;
}

std::vector<vok::WorkStatus> Status(vok::StatusCache& cache) {
  Data& data = TheData();
  static const vok::IniSnapshot locks =
      vok::IniFile(data.Archive() + "Bench.VOK").Snapshot({"LOCKS"});
  vok::StatusRequest request;
  request.workDir = data.Work();
  request.archiveDir = data.Archive();
  request.user = "user0";
  request.project = &locks;
  request.cache = &cache;
  return vok::ReadWorkStatus(request);
}

void ListBothDirectories(benchmark::State& state) {
  Data& data = TheData();
  for (auto _ : state) {
    std::vector<vok::DirEntry> work, archive;
    static_cast<void>(vok::Fs().ReadDirectory(data.Work(), work));
    static_cast<void>(vok::Fs().ReadDirectory(data.Archive(), archive));
    benchmark::DoNotOptimize(work.size() + archive.size());
  }
}

void StatusCold(benchmark::State& state) {
  Data& data = TheData();
  size_t modified = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(data.Cache());
    std::filesystem::create_directories(data.Cache());
    state.ResumeTiming();
    vok::StatusCache cache(data.Cache(), data.Work(), data.Archive());
    const auto statuses = Status(cache);
    modified = 0;
    for (const auto& s : statuses) modified += s.state == vok::WorkState::Modified;
  }
  state.counters["modified"] = static_cast<double>(modified);
}

void StatusWarm(benchmark::State& state) {
  Data& data = TheData();
  {
    vok::StatusCache cache(data.Cache(), data.Work(), data.Archive());
    Status(cache);
  }
  size_t unchanged = 0;
  for (auto _ : state) {
    vok::StatusCache cache(data.Cache(), data.Work(), data.Archive());
    const auto statuses = Status(cache);
    unchanged = 0;
    for (const auto& s : statuses) unchanged += s.state == vok::WorkState::Unchanged;
  }
  state.counters["unchanged"] = static_cast<double>(unchanged);
}

}  // namespace

BENCHMARK(ListBothDirectories)->Unit(benchmark::kMillisecond);
BENCHMARK(StatusCold)->Unit(benchmark::kMillisecond);
BENCHMARK(StatusWarm)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
