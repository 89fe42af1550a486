// Refreshing the archive list of a big archive: N files with 10 revisions each, 10% of the files
// locked (half of the locks on the latest revision, half on an older one), 10% labelled.
//
// Each archive is generated once per size in a temporary directory and removed at exit. The
// project file holds what check-ins, check-outs and labels leave behind. Writing 110,000 keys one
// at a time through the profile service would take most of an hour (each write rewrites the
// file), so the file is composed directly; before that, a small archive is written both ways and
// the bytes must agree, so the benchmark reads exactly what the profile service writes.
//
// Counters: rows, and maxrss_MiB, the peak resident size of the process so far (run one size per
// process, --benchmark_filter=.../1000, to see each size's own peak).
#include "platform/fs.h"
#include "project/archive_rows.h"
#include "store/ini_file.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kRevisions = 10;

std::string FileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Unit%05d.%s", i, i % 3 == 0 ? "dfm" : "pas");
  return name;
}
std::string Version(int r) {
  return "1." + std::to_string(r);
}
bool Locked(int i) {
  return i % 10 == 3;
}
bool Labelled(int i) {
  return i % 10 == 7;
}
// Half of the locks on the latest version 1.9, half on 1.4.
std::string LockedVersion(int i) {
  return (i / 10) % 2 ? Version(9) : Version(4);
}

// The writes a project's life leaves behind, through the profile service.
void WriteThroughService(const std::string& path, int files) {
  std::ofstream(path, std::ios::binary) << "[PROJECT]\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n";
  vok::IniFile ini(path);
  ini.WriteString("PROJECT", "Name", "Bench");
  for (int i = 0; i < files; ++i) {
    for (int r = 0; r < kRevisions; ++r) {
      ini.WriteString(FileName(i), Version(r), "Revision " + Version(r) + " of " + FileName(i));
    }
  }
  for (int i = 0; i < files; ++i) {
    if (Locked(i))
      ini.WriteString("LOCKS", FileName(i) + "@" + LockedVersion(i),
                      "user" + std::to_string(i % 7));
  }
  for (int i = 0; i < files; ++i) {
    if (Labelled(i)) ini.WriteString("LABELS", FileName(i) + "@" + Version(9), "release 2");
  }
}

// The same bytes, composed at once.
std::string Compose(int files) {
  std::string locks, labels, sections;
  for (int i = 0; i < files; ++i) {
    const std::string f = FileName(i);
    if (Locked(i)) locks += f + "@" + LockedVersion(i) + "=user" + std::to_string(i % 7) + "\r\n";
    if (Labelled(i)) labels += f + "@" + Version(9) + "=release 2\r\n";
    sections += "[" + f + "]\r\n";
    for (int r = 0; r < kRevisions; ++r) {
      sections += Version(r) + "=Revision " + Version(r) + " of " + f + "\r\n";
    }
  }
  return "[PROJECT]\r\nName=Bench\r\n\r\n[LOCKS]\r\n" + locks + "\r\n[LABELS]\r\n" + labels +
         "\r\n" + sections;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Archive {
 public:
  explicit Archive(int files) {
    // In the temporary directory ($TMPDIR), as every scratch folder of the benchmarks.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vok-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl + "/";

    // The composed file must be what the profile service writes.
    WriteThroughService(dir_ + "check.VOK", 25);
    if (ReadAll(dir_ + "check.VOK") != Compose(25)) {
      std::fprintf(stderr, "composed project file differs from the profile service's\n");
      std::abort();
    }
    std::filesystem::remove(dir_ + "check.VOK");
    std::filesystem::remove(dir_ + ".check.VOK.lock");

    std::ofstream(dir_ + "Bench.VOK", std::ios::binary) << Compose(files);
    for (int i = 0; i < files; ++i) {
      for (int r = 0; r < kRevisions; ++r) {
        const std::string path = dir_ + FileName(i) + "@" + Version(r);
        std::ofstream(path, std::ios::binary) << "unit " << i << " revision " << r << "\n";
        ::chmod(path.c_str(), 0444);
      }
    }
  }
  ~Archive() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

Archive& ArchiveOf(int files) {
  static std::map<int, std::unique_ptr<Archive>> archives;
  auto& archive = archives[files];
  if (!archive) archive = std::make_unique<Archive>(files);
  return *archive;
}

double MaxRssMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A whole refresh: one listing of the archive directory, one reading of the project file, rows.
void BM_ReadArchiveRows(benchmark::State& state) {
  const Archive& archive = ArchiveOf(static_cast<int>(state.range(0)));
  const vok::IniFile project(archive.Dir() + "Bench.VOK");
  size_t rows = 0;
  for (auto _ : state) {
    const std::vector<vok::ArchiveRow> built = vok::ReadArchiveRows(archive.Dir(), project);
    rows = built.size();
    benchmark::DoNotOptimize(built.data());
  }
  if (rows != static_cast<size_t>(state.range(0))) state.SkipWithError("wrong number of rows");
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["maxrss_MiB"] = MaxRssMiB();
}
BENCHMARK(BM_ReadArchiveRows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The parts of a refresh on their own.
void BM_ListArchiveDirectory(benchmark::State& state) {
  const Archive& archive = ArchiveOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vok::Fs().ListDirectory(archive.Dir()).size());
}
BENCHMARK(BM_ListArchiveDirectory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadProjectSnapshot(benchmark::State& state) {
  const Archive& archive = ArchiveOf(static_cast<int>(state.range(0)));
  const vok::IniFile project(archive.Dir() + "Bench.VOK");
  for (auto _ : state) benchmark::DoNotOptimize(project.Snapshot().SectionNames().size());
}
BENCHMARK(BM_ReadProjectSnapshot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BuildRowsFromReadings(benchmark::State& state) {
  const Archive& archive = ArchiveOf(static_cast<int>(state.range(0)));
  const std::vector<vok::DirEntry> listing = vok::Fs().ListDirectory(archive.Dir());
  const vok::IniSnapshot snapshot = vok::IniFile(archive.Dir() + "Bench.VOK").Snapshot();
  for (auto _ : state) benchmark::DoNotOptimize(vok::BuildArchiveRows(listing, snapshot).size());
}
BENCHMARK(BM_BuildRowsFromReadings)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
