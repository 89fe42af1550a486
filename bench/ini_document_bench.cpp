// A command's changes to the project file held in memory (IniDocument), on a generated project
// of 10,000 files: each file's section holds 10 versions with descriptions, LOCKS 1,000 locks
// (about 1.8 MB in all). Each measured run makes a fresh document (counted) and ends with Bytes(),
// the whole new file a command writes once.
//
//   parse              IniDocument of the bytes (and IniSnapshot::Parse for comparison)
//   lock writes        10,000 new keys in LOCKS
//   lock deletions     10,000 keys deleted from LOCKS (a project with 11,000 locks)
//   new versions       a new version in each of the 10,000 file sections
//   checkin reads      the same, each with the reads a check-in makes first (the file's keys and
//                      its lock)
//   reference writes   100 lock writes through the one-operation function, which copies the
//                      whole file per write as IniFile does: the cost per write without a document
#include "store/ini_document.h"
#include "store/ini_file.h"
#include "store/ini_rules.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

namespace {

constexpr int kFiles = 10000;

std::string FileName(int f) {
  return "Unit" + std::to_string(f) + ".pas";
}

// The project file with the given number of locks (on the first files' versions 1.9).
std::string Project(int locks) {
  std::string out = "[PROJECT]\r\nName=Bench\r\nWorkDir=/home/ann/bench/\r\n\r\n[LOCKS]\r\n";
  for (int i = 0; i < locks; ++i) out += FileName(i) + "@1.9=ann\r\n";
  out += "\r\n[LABELS]\r\n";
  for (int f = 0; f < kFiles; f += 10) out += FileName(f) + "@1.0=Release 1\r\n";
  out += "\r\n";
  for (int f = 0; f < kFiles; ++f) {
    out += "[" + FileName(f) + "]\r\n";
    for (int v = 0; v < 10; ++v)
      out += "1." + std::to_string(v) + "=Revision " + std::to_string(v) + "\r\n";
  }
  return out;
}

const std::string& BaseProject() {
  static const std::string bytes = Project(1000);
  return bytes;
}

std::vector<std::string> Names(const std::string& suffix) {
  std::vector<std::string> names;
  for (int f = 0; f < kFiles; ++f) names.push_back(FileName(f) + suffix);
  return names;
}

void Report(benchmark::State& state, std::size_t fileBytes) {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["file_bytes"] = static_cast<double>(fileBytes);
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}

void BM_Parse(benchmark::State& state) {
  const std::string& bytes = BaseProject();
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = bytes;
    state.ResumeTiming();
    vok::IniDocument doc(std::move(copy));
    benchmark::DoNotOptimize(doc);
  }
  Report(state, bytes.size());
}

void BM_SnapshotParse(benchmark::State& state) {
  const std::string& bytes = BaseProject();
  for (auto _ : state) benchmark::DoNotOptimize(vok::IniSnapshot::Parse(bytes));
  Report(state, bytes.size());
}

void BM_UnchangedBytes(benchmark::State& state) {
  const vok::IniDocument doc(BaseProject());
  for (auto _ : state) benchmark::DoNotOptimize(doc.Bytes());
  Report(state, BaseProject().size());
}

void BM_LockWrites(benchmark::State& state) {
  const std::vector<std::string> keys = Names("@1.10");
  std::size_t size = 0;
  for (auto _ : state) {
    vok::IniDocument doc(BaseProject());
    for (const std::string& key : keys) doc.WriteString("LOCKS", key, "bob");
    const std::string out = doc.Bytes();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, size);
}

void BM_LockDeletions(benchmark::State& state) {
  static const std::string bytes = Project(11000);
  std::vector<std::string> keys;
  for (int i = 0; i < kFiles; ++i) keys.push_back(FileName(i) + "@1.9");
  std::size_t size = 0;
  for (auto _ : state) {
    vok::IniDocument doc(bytes);
    for (const std::string& key : keys) {
      if (!doc.DeleteKey("LOCKS", key)) state.SkipWithError("a lock was missing");
    }
    const std::string out = doc.Bytes();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, size);
}

void BM_NewVersions(benchmark::State& state) {
  const std::vector<std::string> files = Names("");
  std::size_t size = 0;
  for (auto _ : state) {
    vok::IniDocument doc(BaseProject());
    for (const std::string& file : files) doc.WriteString(file, "1.10", "Revision 10");
    const std::string out = doc.Bytes();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, size);
}

void BM_CheckinWithReads(benchmark::State& state) {
  const std::vector<std::string> files = Names("");
  const std::vector<std::string> locks = Names("@1.9");
  std::size_t size = 0;
  for (auto _ : state) {
    vok::IniDocument doc(BaseProject());
    for (int f = 0; f < kFiles; ++f) {
      benchmark::DoNotOptimize(doc.ReadSection(files[f]));
      benchmark::DoNotOptimize(doc.ReadString("LOCKS", locks[f], ""));
      doc.WriteString(files[f], "1.10", "Revision 10");
      doc.DeleteKey("LOCKS", locks[f]);
    }
    const std::string out = doc.Bytes();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, size);
}

void BM_ReferenceLockWrites(benchmark::State& state) {
  const std::vector<std::string> keys = Names("@1.10");
  for (auto _ : state) {
    std::string bytes = BaseProject();
    for (int i = 0; i < 100; ++i) {
      bytes =
          vok::ini_rules::ApplyWrite(bytes, vok::ini_rules::EncodeWrite("LOCKS", keys[i], "bob"));
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  Report(state, BaseProject().size());
}

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockWrites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockDeletions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewVersions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckinWithReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceLockWrites)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
