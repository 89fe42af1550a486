// The activity journal read from arbitrary bytes: another user's program, a torn write or a
// hostile group member may have left anything in it. Input: the journal's bytes, whole.
//
// Beyond "no crash, no sanitizer report": every event read back is a whole line of the file,
// newest first, that parses alone to the same event and is written again to the same fields;
// a reader that passes over lines sees exactly the events of its files; a lock's details name
// a check-out line of that lock; and an event appended after the bytes (a torn last line
// included) is the newest event read back, whole.
#include "fuzz_dir.h"
#include "fuzz_input.h"
#include "store/activity_journal.h"

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using vok::ActivityEvent;
using vok::ActivityKind;

bool SameEvent(const ActivityEvent& a, const ActivityEvent& b) {
  return a.time == b.time && a.user == b.user && a.host == b.host && a.kind == b.kind &&
         a.file == b.file && a.version == b.version && a.holder == b.holder && a.text == b.text;
}

std::vector<ActivityEvent> ReadAll(const std::string& project) {
  std::vector<ActivityEvent> events;
  const vok::Status status = vok::ReadActivityBackward(project, [&](const ActivityEvent& e) {
    events.push_back(e);
    return true;
  });
  VOK_FUZZ_CHECK(status.ok(), status.message());
  return events;
}

void CheckEvents(const std::string& bytes, const std::vector<ActivityEvent>& events) {
  std::uint64_t before = bytes.size() + 1;
  for (const ActivityEvent& e : events) {
    VOK_FUZZ_CHECK(e.begin < e.end && e.end <= bytes.size(), "an event outside the file");
    VOK_FUZZ_CHECK(e.end < before, "events out of order");
    VOK_FUZZ_CHECK(bytes[e.end - 1] == '\n', "an event line without its LF");
    VOK_FUZZ_CHECK(e.begin == 0 || bytes[e.begin - 1] == '\n', "an event from mid-line");
    before = e.begin + 1;
    const std::string_view line(bytes.data() + e.begin, e.end - e.begin - 1);
    const auto alone = vok::ParseActivityLine(line);
    VOK_FUZZ_CHECK(alone && SameEvent(*alone, e), "the line alone reads otherwise");
    if (e.text.size() <= vok::kMostTextBytes) {
      std::string again = vok::FormatActivityLine(e);
      VOK_FUZZ_CHECK(!again.empty() && again.back() == '\n', "a formatted line without LF");
      again.pop_back();
      const auto reread = vok::ParseActivityLine(again);
      VOK_FUZZ_CHECK(reread && SameEvent(*reread, e), "an event written again reads otherwise");
    }
  }
}

// Only the events of one file, through a reader that passes over the other lines unparsed.
void CheckFiltered(const std::string& project, const std::vector<ActivityEvent>& all,
                   const std::string& file) {
  std::vector<ActivityEvent> some;
  const vok::Status status = vok::ReadActivityBackward(
      project,
      [&](const ActivityEvent& e) {
        some.push_back(e);
        return true;
      },
      [&](std::string_view line) {
        // A raw field is still escaped: a file name with an escaped character is compared by
        // the event itself.
        const std::string_view raw = vok::RawActivityField(line, 5);
        return raw == file || raw.find('\\') != std::string_view::npos;
      });
  VOK_FUZZ_CHECK(status.ok(), status.message());
  std::vector<const ActivityEvent*> expected;
  for (const ActivityEvent& e : all) {
    if (e.file == file) expected.push_back(&e);
  }
  std::size_t matched = 0;
  for (const ActivityEvent& e : some) {
    if (e.file != file) continue;
    VOK_FUZZ_CHECK(matched < expected.size() && expected[matched]->begin == e.begin,
                   "a filtered reading differs for " + file);
    ++matched;
  }
  VOK_FUZZ_CHECK(matched == expected.size(), "a filtered reading misses events of " + file);
}

void CheckLockDetails(const std::string& project, const std::vector<ActivityEvent>& all) {
  std::vector<std::pair<std::string, std::string>> locks;
  std::set<std::string> seen;
  for (const ActivityEvent& e : all) {
    if (locks.size() >= 8) break;
    if (seen.insert(e.Key()).second) locks.emplace_back(e.Key(), e.user);
  }
  locks.emplace_back("never@1.0", "nobody");
  vok::Status error;
  const auto details = vok::ReadLockDetails(project, locks, &error);
  VOK_FUZZ_CHECK(error.ok(), error.message());
  for (const auto& [key, user] : locks) {
    const auto found = details.find(key);
    VOK_FUZZ_CHECK(found != details.end(), "a lock without an entry: " + key);
    const vok::LockDetail& detail = found->second;
    if (!detail.known) continue;
    bool named = false;
    for (const ActivityEvent& e : all) {
      if (e.begin != detail.offset) continue;
      named = e.kind == ActivityKind::CheckOut && e.Key() == key && e.user == user &&
              e.host == detail.host && e.text == detail.comment;
    }
    VOK_FUZZ_CHECK(named, "the details of " + key + " name no check-out of it by " + user);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = vok::fuzz::FreshDirectory();
  const std::string project = dir + "p.vok";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(vok::ActivityPath(project), std::ios::binary);
    out << bytes;
  }

  const std::vector<ActivityEvent> all = ReadAll(project);
  CheckEvents(bytes, all);
  if (!all.empty()) CheckFiltered(project, all, all.front().file);
  CheckFiltered(project, all, "a.pas");
  CheckLockDetails(project, all);

  std::vector<std::string> files, versions;
  for (const ActivityEvent& e : all) {
    if (files.size() < 4) files.push_back(e.file);
    if (versions.size() < 4) versions.push_back(e.version);
  }
  vok::Status error;
  for (const auto& [file, version] : vok::ReadWorkBases(project, "ann", files, &error)) {
    VOK_FUZZ_CHECK(!version.empty(), "an empty work base of " + file);
  }
  const std::string file = files.empty() ? std::string("a.pas") : files.front();
  for (const auto& [version, e] : vok::ReadCheckIns(project, file, versions, &error)) {
    VOK_FUZZ_CHECK(e.kind == ActivityKind::CheckIn && e.file == file && e.version == version,
                   "a check-in of another revision given for " + file + "@" + version);
  }
  const vok::BreakNotices notices = vok::PendingBreakNotices(project, "ann");
  VOK_FUZZ_CHECK(notices.mark <= bytes.size(), "a notice mark past the end");

  // An append after whatever the file holds is read back whole, as the newest event.
  ActivityEvent added;
  added.time = "2026-12-13T08:12:00Z";
  added.user = "ann";
  added.host = "ws1";
  added.kind = ActivityKind::Unlock;
  added.file = "b\tc.pas";
  added.version = "1.1";
  added.holder = "bob";
  added.text = "line\nbreak";
  const vok::Status appended = vok::AppendActivity(project, {added});
  VOK_FUZZ_CHECK(appended.ok(), appended.message());
  const std::vector<ActivityEvent> after = ReadAll(project);
  VOK_FUZZ_CHECK(!after.empty() && SameEvent(after.front(), added),
                 "the appended event is not the newest one read back");
  std::size_t before = 0;
  for (const ActivityEvent& e : after) before += e.end <= bytes.size() ? 1 : 0;
  VOK_FUZZ_CHECK(before == all.size(), "an append changed the reading of the events before it");
  return 0;
}
