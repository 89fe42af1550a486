// The profile service on project files of 100, 10,000 and 100,000 keys: read one key, list a
// section, write one key, delete one key, and one parse of the whole file.
//
// The files look like real project files: PROJECT/Name, one lock and one label for every tenth
// revision, and one section per archived file with five versions each. Each measured key sits
// in the last section, so every read scans the whole file.
#include "store/ini_file.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Writes a generated project file into its own temporary directory, which the destructor removes
// again; the benchmarks open it by Path() and measure keys in LastSection().
class ProjectFile {
 public:
  explicit ProjectFile(int keys) {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string tmpl = base && *base ? base : "/tmp";
    tmpl += "/vok-bench-XXXXXX";
    // mkdtemp replaces the six X characters inside tmpl's own buffer, hence tmpl.data(), and
    // returns that name.
    dir_ = ::mkdtemp(tmpl.data());
    path_ = dir_ + "/Bench.VOK";
    // Five versions per file section, and at least one section, so fewer than five keys still give
    // one file; 10,000 keys give 2,000 sections.
    const int files = keys / 5 > 0 ? keys / 5 : 1;
    std::string locks, labels, sections;
    for (int f = 0; f < files; ++f) {
      const std::string file = "Unit" + std::to_string(f) + ".pas";
      sections += "[" + file + "]\r\n";
      for (int v = 0; v < 5; ++v) {
        const std::string version = "1." + std::to_string(v);
        sections += version + "=Description of revision " + version + " of " + file + "\r\n";
        // The revision index counts across files: file 1 covers 5 to 9 and file 2 starts at 10, so
        // only version 1.0 of each even-numbered file gets a lock and a label.
        if ((f * 5 + v) % 10 == 0) {
          locks += file + "@" + version + "=ann\r\n";
          labels += file + "@" + version + "=Release " + std::to_string(f) + "\r\n";
        }
      }
      // After the loop this holds the name of the final section, the one the measured reads and
      // writes use.
      lastSection_ = file;
    }
    // LOCKS and LABELS come before all file sections, so they are found early while the last
    // section is at the very end.
    std::ofstream(path_, std::ios::binary) << "[PROJECT]\r\nName=Bench\r\n\r\n[LOCKS]\r\n"
                                           << locks << "\r\n[LABELS]\r\n"
                                           << labels << "\r\n"
                                           << sections;
    // The size is taken from the written file for the file_bytes counter.
    bytes_ = std::filesystem::file_size(path_);
  }
  ~ProjectFile() { std::filesystem::remove_all(dir_); }

  const std::string& Path() const { return path_; }
  const std::string& LastSection() const { return lastSection_; }
  double Bytes() const { return static_cast<double>(bytes_); }

 private:
  std::string dir_, path_, lastSection_;
  std::uintmax_t bytes_ = 0;
};

// ru_maxrss is the peak of the whole process so far, so a later benchmark reports at least the
// peak of the ones before it.
void Report(benchmark::State& state, const ProjectFile& file) {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["file_bytes"] = file.Bytes();
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}

void BM_ReadOneKey(benchmark::State& state) {
  ProjectFile file(static_cast<int>(state.range(0)));
  vok::IniFile ini(file.Path());
  for (auto _ : state) {
    // 1.4 is the fifth and last version of the last section.
    benchmark::DoNotOptimize(ini.ReadString(file.LastSection(), "1.4", ""));
  }
  Report(state, file);
}

void BM_ListSectionLocks(benchmark::State& state) {
  ProjectFile file(static_cast<int>(state.range(0)));
  vok::IniFile ini(file.Path());
  for (auto _ : state) benchmark::DoNotOptimize(ini.ReadSectionValues("LOCKS"));
  Report(state, file);
}

void BM_ListSectionKeysLast(benchmark::State& state) {
  ProjectFile file(static_cast<int>(state.range(0)));
  vok::IniFile ini(file.Path());
  for (auto _ : state) benchmark::DoNotOptimize(ini.ReadSection(file.LastSection()));
  Report(state, file);
}

void BM_WriteOneKey(benchmark::State& state) {
  ProjectFile file(static_cast<int>(state.range(0)));
  vok::IniFile ini(file.Path());
  int i = 0;
  for (auto _ : state) {
    // The value alternates on each iteration so that every write stores a value different from the
    // one before.
    ini.WriteString(file.LastSection(), "1.4", (i++ & 1) ? "first" : "second");
  }
  Report(state, file);
}

void BM_WriteNewLockKey(benchmark::State& state) {
  ProjectFile file(static_cast<int>(state.range(0)));
  vok::IniFile ini(file.Path());
  int i = 0;
  // Each iteration adds a key not yet present, so LOCKS grows by one key per iteration during the
  // run.
  for (auto _ : state) ini.WriteString("LOCKS", "New" + std::to_string(i++) + ".pas@1.0", "bob");
  Report(state, file);
}

void BM_DeleteOneKey(benchmark::State& state) {
  ProjectFile file(static_cast<int>(state.range(0)));
  vok::IniFile ini(file.Path());
  for (auto _ : state) {
    // The key is written again outside the timing so that each timed deletion removes a key that
    // exists.
    state.PauseTiming();
    ini.WriteString("LOCKS", "Gone.pas@1.0", "ann");
    state.ResumeTiming();
    ini.DeleteKey("LOCKS", "Gone.pas@1.0");
  }
  Report(state, file);
}

void BM_Snapshot(benchmark::State& state) {
  ProjectFile file(static_cast<int>(state.range(0)));
  vok::IniFile ini(file.Path());
  for (auto _ : state) benchmark::DoNotOptimize(ini.Snapshot());
  Report(state, file);
}

// 1,000 writes to a project file of 10,000 keys, as one measured run.
void BM_ThousandWritesTenThousandKeys(benchmark::State& state) {
  ProjectFile file(10000);
  vok::IniFile ini(file.Path());
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      // Odd i writes ann and even i an empty value, over the same 1,000 keys on every run.
      ini.WriteString("LOCKS", "Unit" + std::to_string(i) + ".pas@1.0", (i & 1) ? "ann" : "");
    }
  }
  Report(state, file);
}

// Runs each benchmark on files of 100, 10,000 and 100,000 keys.
#define SIZES Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ReadOneKey)->SIZES;
BENCHMARK(BM_ListSectionLocks)->SIZES;
BENCHMARK(BM_ListSectionKeysLast)->SIZES;
BENCHMARK(BM_WriteOneKey)->SIZES;
BENCHMARK(BM_WriteNewLockKey)->SIZES;
BENCHMARK(BM_DeleteOneKey)->SIZES;
BENCHMARK(BM_Snapshot)->SIZES;
// A fixed three runs, each being 1,000 writes.
BENCHMARK(BM_ThousandWritesTenThousandKeys)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
