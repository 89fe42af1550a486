// The archive list of 10,000 files with the details of its locks, over an activity journal of
// 1,000,000 events: what the lock details cost a list.
//
// The archive: 10,000 files with one revision each, 1,000 of them locked. The journal: a
// check-in of every file first, then 1,000,000 events in all (copy-outs and labels of random
// files, and the check-outs of the locked files). Where those check-outs lie decides how far
// back the reader must go:
//   recent  - the locks were taken in the last 10,000 events (a team at work today);
//   spread  - the locks were taken all through the journal, the oldest near its start (locks
//             forgotten for months), with the checkpoints of the locks that every MiB of
//             journal carries, as the program writes them: the reader goes back to the last one;
//   spread, no checkpoints - the same as a journal without them would be: the reader goes back
//             nearly to the start.
// BM_List is the list alone, the baseline; BM_ListWithDetails adds the details of every lock
// shown, as the windows and `vok-cli list` do.
//
// BM_HistoryCheckIns: who checked in the revisions of one file, as `vok-cli log` and the history
// window show it: of Old.pas, ten revisions checked in before the journal began (a project of an
// older release: their files are older than the journal's first event), and of Unit00000.pas,
// whose check-in is the journal's very first event (the reader must go back to the start).
//
// Lock requests (what they add to the reads that were there before them):
//   BM_ListWithDetails/3 - spread locks with checkpoints, as /1, and a request for every locked
//             file (half of them made before the last checkpoint, which then lists them);
//   BM_OwnLockRequests - who asks for the locks of one user (500 of the 1,000), which `vok-cli
//             status` adds to its look at the work files;
//   BM_Notices - what every command and a window's live rebuild look at first: the notices of
//             one user (locks broken, requests for their locks, requests of theirs answered)
//             in the last MiB of journal since they last looked.
//
// BM_FileHistory: the same question on journals that the program itself wrote, as bench/compare's
// archives grow them (and bench/make-project makes them): N files checked in ten times by one
// command each (a check-in of every file, ten appends), then every 10th checked out and every
// 7th labelled; N = 1,000, 10,000 and 100,000 gives about 0.8, 8 and 80 MiB of journal. The
// history asked for is unit00000.pas's ten revisions, one in each of the ten check-ins, the
// oldest near the journal's start. The second argument 0 reads the same journal with the
// index lines taken out (a journal of the release before).
//
// Counters: rows, locks explained, and journal_MiB.
#include "platform/fs.h"
#include "project/archive_rows.h"
#include "store/activity_journal.h"
#include "store/ini_file.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kFiles = 10000;
constexpr int kEvents = 1000000;

std::string FileName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Unit%05d.pas", i);
  return name;
}
bool Locked(int i) {
  return i % 10 == 3;
}
std::string User(int i) {
  static const char* users[] = {"ann", "bob", "cy", "dee"};
  return users[i % 4];
}

vok::ActivityEvent Event(vok::ActivityKind kind, int file, int second) {
  vok::ActivityEvent event;
  event.time = vok::UtcTimeText(1760000000 + second);
  event.user = User(file);
  event.host = "ws" + std::to_string(file % 7);
  event.kind = kind;
  event.file = FileName(file);
  event.version = "1.0";
  if (kind == vok::ActivityKind::CheckOut) event.text = "working on " + FileName(file);
  if (kind == vok::ActivityKind::Label) event.text = "nightly";
  return event;
}

struct Archive {
  std::string dir;
  std::string project;
};

// An archive in a new scratch folder of the temporary directory ($TMPDIR), as every scratch
// folder of the benchmarks.
std::unique_ptr<Archive> ScratchArchive(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) std::abort();
  auto archive = std::make_unique<Archive>();
  archive->dir = pattern + "/";
  archive->project = archive->dir + "Bench.VOK";
  return archive;
}

enum Layout { kRecent = 0, kSpread = 1, kSpreadNoCheckpoints = 2, kSpreadRequests = 3 };

// The archive and its journal for the layout, made once per layout; removed at exit.
const Archive& MakeArchive(int layout) {
  const bool spread = layout != kRecent;
  static std::map<int, std::unique_ptr<Archive>> made;
  auto& slot = made[layout];
  if (slot) return *slot;
  slot = ScratchArchive("vok-journal-bench");
  std::atexit([] {
    for (auto& [key, archive] : made) std::filesystem::remove_all(archive->dir);
  });

  std::string ini = "[PROJECT]\r\nName=Bench\r\n\r\n[LOCKS]\r\n";
  for (int i = 0; i < kFiles; ++i) {
    if (Locked(i)) ini += FileName(i) + "@1.0=" + User(i) + "\r\n";
  }
  ini += "\r\n[LABELS]\r\n\r\n";
  for (int i = 0; i < kFiles; ++i) {
    ini += "[" + FileName(i) + "]\r\n1.0=Revision 1.0 of " + FileName(i) + "\r\n\r\n";
    const std::string revision = slot->dir + FileName(i) + "@1.0";
    std::ofstream(revision) << "unit " << i << "\n";
    ::chmod(revision.c_str(), 0444);
  }
  for (int v = 0; v < 10; ++v) {
    const std::string revision = slot->dir + "Old.pas@1." + std::to_string(v);
    std::ofstream(revision) << "old " << v << "\n";
    const timespec longAgo[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimensat(AT_FDCWD, revision.c_str(), longAgo, 0);
  }
  std::ofstream(slot->project, std::ios::binary) << ini;

  // Which event position takes the check-out of each locked file.
  std::mt19937 random(42);
  std::map<int, int> checkOutAt;  // event position -> file
  int lockNumber = 0;
  for (int i = 0; i < kFiles; ++i) {
    if (!Locked(i)) continue;
    const int lastOnes = kEvents - 10000;
    const int at = spread ? kFiles + 1 + lockNumber * ((kEvents - kFiles - 2) / (kFiles / 10))
                          : lastOnes + lockNumber * 10;
    checkOutAt[at] = i;
    ++lockNumber;
  }
  std::string journal;
  journal.reserve(static_cast<size_t>(kEvents) * 110);
  for (int i = 0; i < kFiles; ++i) {
    journal += vok::FormatActivityLine(Event(vok::ActivityKind::CheckIn, i, i));
  }
  std::uniform_int_distribution<int> anyFile(0, kFiles - 1);
  std::map<int, std::uint64_t> held;  // locked file -> where its check-out line begins
  std::map<int, std::uint64_t> asked;  // locked file -> where the request for it begins
  // With requests: each lock is asked for once, its half of the locks by the end of the journal.
  std::map<int, int> requestAt;  // event position -> file
  if (layout == kSpreadRequests) {
    for (const auto& [at, file] : checkOutAt) {
      requestAt[file % 20 < 10 ? at + 5 : kEvents - 2 - (file / 10) % 5000] = file;
    }
  }
  for (int n = kFiles; n < kEvents; ++n) {
    const auto found = checkOutAt.find(n);
    const auto request = requestAt.find(n);
    const std::uint64_t before = journal.size();
    if (found != checkOutAt.end()) {
      held[found->second] = journal.size();
      journal += vok::FormatActivityLine(Event(vok::ActivityKind::CheckOut, found->second, n));
    } else if (request != requestAt.end()) {
      vok::ActivityEvent event = Event(vok::ActivityKind::Request, request->second, n);
      event.holder = event.user;
      event.user = "eve";
      event.text = "release build";
      asked[request->second] = journal.size();
      journal += vok::FormatActivityLine(event);
    } else {
      const int file = anyFile(random);
      journal += vok::FormatActivityLine(
          Event(n % 2 ? vok::ActivityKind::CopyOut : vok::ActivityKind::Label, file, n));
    }
    if (layout != kSpreadNoCheckpoints &&
        before / vok::kCheckpointBytes != journal.size() / vok::kCheckpointBytes) {
      vok::ActivityEvent checkpoint = Event(vok::ActivityKind::Locks, 0, n);
      checkpoint.file.clear();
      checkpoint.version.clear();
      for (const auto& [file, offset] : held) {
        if (!checkpoint.text.empty()) checkpoint.text += '\t';
        checkpoint.text += FileName(file) + "@1.0\t" + User(file) + '\t' + std::to_string(offset);
      }
      journal += vok::FormatActivityLine(checkpoint);
      if (!asked.empty()) {
        vok::ActivityEvent requests = checkpoint;
        requests.kind = vok::ActivityKind::Requests;
        requests.text.clear();
        for (const auto& [file, offset] : asked) {
          if (!requests.text.empty()) requests.text += '\t';
          requests.text += FileName(file) + "@1.0\teve\t" + std::to_string(offset);
        }
        journal += vok::FormatActivityLine(requests);
      }
    }
  }
  std::ofstream(vok::ActivityPath(slot->project), std::ios::binary) << journal;
  return *slot;
}

void BM_List(benchmark::State& state) {
  const Archive& archive = MakeArchive(static_cast<int>(state.range(0)));
  const vok::IniFile project(archive.project);
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = vok::ReadArchiveRows(archive.dir, project).size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ListWithDetails(benchmark::State& state) {
  const Archive& archive = MakeArchive(static_cast<int>(state.range(0)));
  const vok::IniFile project(archive.project);
  std::size_t rows = 0, explained = 0;
  for (auto _ : state) {
    const std::vector<vok::ArchiveRow> list = vok::ReadArchiveRows(archive.dir, project);
    const auto details = vok::ReadLockDetails(archive.project, vok::ShownLocks(list));
    explained = 0;
    for (const auto& [key, detail] : details) explained += detail.known ? 1 : 0;
    rows = list.size();
    benchmark::DoNotOptimize(explained);
  }
  struct stat st {};
  ::stat(vok::ActivityPath(archive.project).c_str(), &st);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["explained"] = static_cast<double>(explained);
  state.counters["journal_MiB"] = static_cast<double>(st.st_size) / (1 << 20);
}

void BM_HistoryCheckIns(benchmark::State& state) {
  const Archive& archive = MakeArchive(kRecent);
  const bool old = state.range(0) == 0;
  std::vector<std::string> versions;
  for (int v = 0; v < (old ? 10 : 1); ++v) versions.push_back("1." + std::to_string(v));
  std::size_t found = 0;
  for (auto _ : state) {
    found = vok::ReadCheckIns(archive.project, old ? "Old.pas" : FileName(0), versions).size();
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(old ? "Old.pas, before the journal" : "Unit00000.pas, the first event");
  state.counters["found"] = static_cast<double>(found);
}

// The journal of N files checked in ten times, written through AppendActivity as the commands
// write it; with indexed false, the same journal without its "files" index lines. Made once per
// (N, indexed); removed at exit.
const Archive& MakeHistoryArchive(int files, bool indexed) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Archive>> made;
  auto& slot = made[{files, indexed}];
  if (slot) return *slot;
  slot = ScratchArchive("vok-history-bench");
  std::atexit([] {
    for (auto& [key, archive] : made) std::filesystem::remove_all(archive->dir);
  });
  const auto name = [](int i) {
    char text[32];
    std::snprintf(text, sizeof text, "unit%05d.pas", i);
    return std::string(text);
  };
  int second = 0;
  const auto event = [&](vok::ActivityKind kind, int file, const std::string& version,
                         const std::string& text) {
    vok::ActivityEvent e;
    e.time = vok::UtcTimeText(1760000000 + second);
    e.user = "ann";
    e.host = "ws1";
    e.kind = kind;
    e.file = name(file);
    e.version = version;
    e.text = text;
    return e;
  };
  const std::vector<std::pair<std::string, std::string>> noLocks;
  const auto append = [&](const std::vector<vok::ActivityEvent>& events,
                          const std::vector<std::pair<std::string, std::string>>& locks) {
    if (!vok::AppendActivity(slot->project, events, &locks).ok()) std::abort();
    second += 60;
  };
  for (int r = 0; r < 10; ++r) {
    std::vector<vok::ActivityEvent> events;
    for (int i = 0; i < files; ++i) {
      events.push_back(event(vok::ActivityKind::CheckIn, i, "1." + std::to_string(r),
                             "revision " + std::to_string(r)));
    }
    append(events, noLocks);
  }
  std::vector<vok::ActivityEvent> checkOuts, labels;
  std::vector<std::pair<std::string, std::string>> locks;
  for (int i = 0; i < files; i += 10) {
    checkOuts.push_back(event(vok::ActivityKind::CheckOut, i, "1.9", ""));
    locks.emplace_back(name(i) + "@1.9", "ann");
  }
  append(checkOuts, locks);
  for (int i = 0; i < files; i += 7) {
    labels.push_back(event(vok::ActivityKind::Label, i, "1.9", "release 1"));
  }
  append(labels, locks);
  if (!indexed) {
    const std::string path = vok::ActivityPath(slot->project);
    std::ifstream in(path, std::ios::binary);
    std::string line, kept;
    while (std::getline(in, line)) {
      if (vok::RawActivityField(line, 4) != "files") kept += line + '\n';
    }
    in.close();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kept;
  }
  return *slot;
}

void BM_FileHistory(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const Archive& archive = MakeHistoryArchive(files, state.range(1) != 0);
  std::vector<std::string> versions;
  for (int v = 0; v < 10; ++v) versions.push_back("1." + std::to_string(v));
  std::size_t found = 0;
  for (auto _ : state) {
    found = vok::ReadCheckIns(archive.project, "unit00000.pas", versions).size();
    benchmark::DoNotOptimize(found);
  }
  struct stat st {};
  ::stat(vok::ActivityPath(archive.project).c_str(), &st);
  state.counters["found"] = static_cast<double>(found);
  state.counters["journal_MiB"] = static_cast<double>(st.st_size) / (1 << 20);
}

void BM_OwnLockRequests(benchmark::State& state) {
  const Archive& archive = MakeArchive(static_cast<int>(state.range(0)));
  std::vector<std::pair<std::string, std::string>> mine;
  for (int i = 0; i < kFiles; ++i) {
    if (Locked(i) && User(i) == "bob") mine.emplace_back(FileName(i) + "@1.0", "bob");
  }
  std::size_t requests = 0;
  for (auto _ : state) {
    const auto details = vok::ReadLockDetails(archive.project, mine);
    requests = 0;
    for (const auto& [key, detail] : details) requests += detail.requests.size();
    benchmark::DoNotOptimize(requests);
  }
  state.counters["locks"] = static_cast<double>(mine.size());
  state.counters["requests"] = static_cast<double>(requests);
}

void BM_Notices(benchmark::State& state) {
  const Archive& archive = MakeArchive(static_cast<int>(state.range(0)));
  // The notice marks in a scratch configuration directory.
  static const std::string config = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vok-notices-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(config); });
    return pattern;
  }();
  struct stat st {};
  ::stat(vok::ActivityPath(archive.project).c_str(), &st);
  const std::uint64_t mark = static_cast<std::uint64_t>(st.st_size) - (1 << 20);
  vok::MarkNoticesShown(archive.project, "eve", mark);
  std::size_t notices = 0;
  for (auto _ : state) {
    const vok::BreakNotices found = vok::PendingBreakNotices(archive.project, "eve");
    notices = found.texts.size();
    benchmark::DoNotOptimize(notices);
  }
  state.counters["notices"] = static_cast<double>(notices);
}

BENCHMARK(BM_List)->Arg(kRecent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryCheckIns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileHistory)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"files", "indexed"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWithDetails)
    ->Arg(kRecent)
    ->Arg(kSpread)
    ->Arg(kSpreadNoCheckpoints)
    ->Arg(kSpreadRequests)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnLockRequests)
    ->Arg(kRecent)
    ->Arg(kSpread)
    ->Arg(kSpreadRequests)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Notices)->Arg(kRecent)->Arg(kSpreadRequests)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
