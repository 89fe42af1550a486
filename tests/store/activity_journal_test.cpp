// The activity journal: its line format, lines that must never be taken for events (torn,
// damaged, foreign), appends after a torn line, reading from the end, lock details, check-ins
// and break notices.
#include "store/activity_journal.h"
#include "store/time_text.h"

#include "platform/program_files.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vok {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The details as the journal holds them (UTC); how they are shown is time_text_test's.
std::string Described(const LockDetail& detail) {
  if (!detail.known) return {};
  std::string text = "since " + detail.since + ", on " + detail.host;
  if (!detail.comment.empty()) text += ", reason: " + detail.comment;
  return text;
}

// A notice with the time as the user's zone shows it.
std::string Notice(const std::string& head, const std::string& utc, const std::string& tail) {
  return head + LocalTimeAndAgo(utc, NowSeconds()) + tail;
}

// The user's settings directory, where the notice marks are kept, in a fresh directory for one
// test; the environment is put back however the test ends.
class OwnSettingsDirectory {
 public:
  OwnSettingsDirectory() {
    if (const char* previous = ::getenv("XDG_CONFIG_HOME")) saved_ = previous;
    ::setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
  }
  ~OwnSettingsDirectory() {
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

 private:
  TempDir config_;
  std::optional<std::string> saved_;
};

ActivityEvent MakeEvent(ActivityKind kind, std::string user, std::string file, std::string version,
                        std::string text = {}, std::string holder = {},
                        std::string time = "2026-12-13T08:12:00Z") {
  ActivityEvent event;
  event.time = std::move(time);
  event.user = std::move(user);
  event.host = "ws1";
  event.kind = kind;
  event.file = std::move(file);
  event.version = std::move(version);
  event.text = std::move(text);
  event.holder = std::move(holder);
  return event;
}

std::vector<ActivityEvent> ReadAll(const std::string& projectPath) {
  std::vector<ActivityEvent> events;
  EXPECT_TRUE(ReadActivityBackward(projectPath, [&](const ActivityEvent& event) {
                events.push_back(event);
                return true;
              }).ok());
  return events;
}

TEST(ActivityJournalTest, LinesRoundTripWithEveryFieldEscaped) {
  struct Case {
    const char* name;
    ActivityEvent event;
  };
  const Case cases[] = {
      {"plain check-out", MakeEvent(ActivityKind::CheckOut, "ann", "a.pas", "1.0", "fixing")},
      {"empty text", MakeEvent(ActivityKind::CopyOut, "ann", "a.pas", "1.0")},
      {"separators in every field",
       MakeEvent(ActivityKind::Break, "a\tnn", "a\\b.pas", "1\n0", "why\r\n\ttab\\", "b\\tob")},
      {"UTF-8", MakeEvent(ActivityKind::Label, "zoë", "Ünï.pas", "1.0", "Größe ✓")},
      {"create without version", MakeEvent(ActivityKind::Create, "ann", "Demo", "")},
  };
  for (const Case& c : cases) {
    const std::string line = FormatActivityLine(c.event);
    ASSERT_EQ(line.back(), '\n') << c.name;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.name;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 9) << c.name;
    const auto parsed = ParseActivityLine(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->time, c.event.time) << c.name;
    EXPECT_EQ(parsed->user, c.event.user) << c.name;
    EXPECT_EQ(parsed->host, c.event.host) << c.name;
    EXPECT_EQ(parsed->kind, c.event.kind) << c.name;
    EXPECT_EQ(parsed->file, c.event.file) << c.name;
    EXPECT_EQ(parsed->version, c.event.version) << c.name;
    EXPECT_EQ(parsed->holder, c.event.holder) << c.name;
    EXPECT_EQ(parsed->text, c.event.text) << c.name;
  }
}

TEST(ActivityJournalTest, DamagedOrForeignLinesAreNeverEvents) {
  const std::string good =
      FormatActivityLine(MakeEvent(ActivityKind::CheckOut, "ann", "a.pas", "1.0", "why"));
  const std::string body = good.substr(0, good.size() - 1);
  std::string flipped = body;
  flipped[20] = flipped[20] == 'a' ? 'b' : 'a';
  std::string badKind = body;
  badKind.replace(badKind.find("checkout"), 8, "checkour");
  const std::string tail = body.substr(body.rfind('\t'));
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"empty", ""},
      {"torn: cut before the checksum", body.substr(0, body.size() - 3)},
      {"torn: cut half-way", body.substr(0, body.size() / 2)},
      {"a byte changed", flipped},
      {"zeros a crash left", std::string(body.size(), '\0')},
      {"a later format", "2" + body.substr(1)},
      {"an eleventh field", body + "\tx"},
      {"unknown what, checksum recomputed", badKind},
      {"bad escape", "1\t2026-12-13T08:12:00Z\ta\\q\tws1\tcheckout\ta\t1.0\t\t\t00000000"},
      {"checksum of another line", "1\tx" + tail},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseActivityLine(c.line)) << c.name;
  EXPECT_TRUE(ParseActivityLine(body));
}

TEST(ActivityJournalTest, TimesOfTheJournalAndOfSince) {
  EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(UtcTimeText(1797150720), "2026-12-13T08:32:00Z");
  EXPECT_EQ(ParseUtcTime("2026-12-13T08:32:00Z"), 1797150720);
  EXPECT_FALSE(ParseUtcTime("2026-12-13 08:32:00"));
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"2026-12-13", 1797120000},          {"2026-12-13T08:32", 1797150720},
      {"2026-12-13 08:32:00", 1797150720}, {"2026-12-13T08:32:00Z", 1797150720},
      {"2026-13-01", std::nullopt},        {"yesterday", std::nullopt},
      {"2026-12-13T25:00", std::nullopt},  {"2026-12-13T08", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSinceText(c.text), c.seconds) << c.text;
}

TEST(ActivityJournalTest, TornLastLineIsSkippedAndTheNextAppendStandsAlone) {
  TempDir dir;
  const std::string project = dir / "Demo.VOK";
  ASSERT_TRUE(AppendActivity(project, {MakeEvent(ActivityKind::CheckIn, "ann", "a", "1.0")}).ok());
  const std::string journal = dir / ".vok-activity.Demo.VOK";
  ASSERT_EQ(ActivityPath(project), journal);
  // A writer that died half-way through its line.
  const std::string torn = FormatActivityLine(MakeEvent(ActivityKind::CheckOut, "bob", "a", "1.0"));
  WriteFile(journal, ReadFile(journal) + torn.substr(0, torn.size() / 2));
  std::vector<ActivityEvent> events = ReadAll(project);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, ActivityKind::CheckIn);

  ASSERT_TRUE(AppendActivity(project, {MakeEvent(ActivityKind::CheckOut, "cy", "a", "1.0"),
                                       MakeEvent(ActivityKind::Label, "cy", "a", "1.0", "L")})
                  .ok());
  events = ReadAll(project);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, ActivityKind::Label);  // newest first
  EXPECT_EQ(events[1].user, "cy");
  EXPECT_EQ(events[2].kind, ActivityKind::CheckIn);
  EXPECT_EQ(events[0].end, ReadFile(journal).size());
}

// The bytes of a journal made by appends of every kind the program writes: events with escaped
// fields after a torn line, then appends of thousands of events that cross a MiB, each ending
// with its checkpoints of the locks and requests and its "files" index. Other releases read
// these bytes; the digest is that of the journal the release before the events were formatted
// as recorded wrote for the same appends.
TEST(ActivityJournalTest, AppendsWriteTheBytesOfTheEarlierRelease) {
  TempDir dir;
  const std::string project = dir / "Demo.VOK";
  const std::string journal = dir / ".vok-activity.Demo.VOK";
  WriteFile(journal, "1\t2026-12-13T08:00:00Z\ttorn");
  const std::vector<std::pair<std::string, std::string>> locks = {
      {"a@1.0", "ann"}, {"b@2.0", "bob"}, {"f5.pas@1.1", "ann"}, {"w\tx@1", "ann"}};
  ASSERT_TRUE(AppendActivity(project,
                             {MakeEvent(ActivityKind::CheckOut, "ann", "a", "1.0", "why\tnot\\"),
                              MakeEvent(ActivityKind::Request, "cy", "a", "1.0", "need", "ann"),
                              MakeEvent(ActivityKind::CheckIn, "ann", "we\\ird\nname", "1.0", "d"),
                              MakeEvent(ActivityKind::Label, "zoë", "Ünï.pas", "1.0", "Größe")},
                             &locks)
                  .ok());
  for (int round = 0; round < 3; ++round) {
    std::vector<ActivityEvent> events;
    for (int i = 0; i < 6000; ++i) {
      const std::string file = "f" + std::to_string(i) + ".pas";
      const std::string time = "2026-12-13T09:0" + std::to_string(round) + ":00Z";
      events.push_back(MakeEvent(ActivityKind::CheckIn, "ann", file, "1.1", "second", {}, time));
      events.push_back(MakeEvent(ActivityKind::Unlock, "ann", file, "1.0",
                                 "checked in as " + file + "@1.1", "ann", time));
      if (i == 5) {
        events.push_back(MakeEvent(ActivityKind::CheckOut, "ann", file, "1.1", "kept", {}, time));
        events.push_back(MakeEvent(ActivityKind::Request, "dee", file, "1.1", "", "ann", time));
      }
    }
    ASSERT_TRUE(AppendActivity(project, events, &locks).ok()) << round;
  }
  const std::string bytes = ReadFile(journal);
  int checkpoints = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    const std::string_view what = RawActivityField(std::string_view(bytes).substr(at, lf - at), 4);
    checkpoints += what == "locks" || what == "requests" || what == "files";
    at = lf + 1;
  }
  EXPECT_EQ(checkpoints, 6);                       // a MiB crossed twice
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
  for (const char c : bytes) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  EXPECT_EQ(bytes.size(), 2962721u);
  EXPECT_EQ(digest, 438280071713307993u);
}

TEST(ActivityJournalTest, ReadsAcrossBlocksAndPassesOverOverlongLines) {
  TempDir dir;
  const std::string project = dir / "Demo.VOK";
  std::string bytes;
  for (int i = 0; i < 3000; ++i) {
    bytes += FormatActivityLine(
        MakeEvent(ActivityKind::CheckIn, "ann", "f" + std::to_string(i), "1.0", "d"));
  }
  bytes += std::string(200000, 'x') + "\n";  // no event is this long
  bytes += FormatActivityLine(MakeEvent(ActivityKind::Label, "ann", "last", "1.0"));
  WriteFile(dir / ".vok-activity.Demo.VOK", bytes);
  const std::vector<ActivityEvent> events = ReadAll(project);
  ASSERT_EQ(events.size(), 3001u);
  EXPECT_EQ(events.front().file, "last");
  EXPECT_EQ(events[1].file, "f2999");
  EXPECT_EQ(events.back().file, "f0");
}

TEST(ActivityJournalTest, HostileJournalsAreRefusedNeverFollowed) {
  TempDir dir;
  const std::string project = dir / "Demo.VOK";
  const std::string journal = dir / ".vok-activity.Demo.VOK";
  WriteFile(dir / "elsewhere", "");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), journal.c_str()), 0);
  const auto event = MakeEvent(ActivityKind::CheckIn, "ann", "a", "1.0");
  EXPECT_FALSE(AppendActivity(project, {event}).ok());
  EXPECT_EQ(ReadFile(dir / "elsewhere"), "");
  EXPECT_FALSE(ReadActivityBackward(project, [](const ActivityEvent&) { return true; }).ok());
  ::unlink(journal.c_str());
  ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
  EXPECT_FALSE(AppendActivity(project, {event}).ok());  // at once: a fifo is never waited on
  EXPECT_TRUE(IsProgramFileName(NamePart(journal)));
}

TEST(ActivityJournalTest, AppendIsOneWriteThenOneSync) {
  TempDir dir;
  const std::string project = dir / "Demo.VOK";
  WriteFile(dir / ".vok-activity.Demo.VOK", "");
  test::FaultyOps ops;
  {
    ScopedFileOps scoped(ops);
    ASSERT_TRUE(AppendActivity(project, {MakeEvent(ActivityKind::CheckIn, "a", "a", "1"),
                                         MakeEvent(ActivityKind::Unlock, "a", "a", "0.9")})
                    .ok());
  }
  std::vector<std::string> ops_;
  for (const auto& call : ops.Log()) ops_.push_back(call.op);
  EXPECT_EQ(std::count(ops_.begin(), ops_.end(), "write"), 1);
  const auto write = std::find(ops_.begin(), ops_.end(), "write");
  ASSERT_NE(write + 1, ops_.end());
  EXPECT_EQ(*(write + 1), "sync");

  // A failed write is returned, never hidden.
  test::FaultyOps full;
  full.FailWhen("write", ".vok-activity", std::make_error_code(std::errc::no_space_on_device));
  ScopedFileOps scoped(full);
  EXPECT_EQ(AppendActivity(project, {MakeEvent(ActivityKind::CheckIn, "a", "a", "1")}).code(),
            std::errc::no_space_on_device);
}

TEST(ActivityJournalTest, LockDetailsComeFromTheLatestCheckOutOfTheHolder) {
  TempDir dir;
  const std::string project = dir / "Demo.VOK";
  const auto at = [](const char* time) { return std::string("2026-12-13T") + time + "Z"; };
  ASSERT_TRUE(
      AppendActivity(
          project, {MakeEvent(ActivityKind::CheckOut, "ann", "a", "1.0", "old", "", at("08:00:00")),
                    MakeEvent(ActivityKind::Unlock, "ann", "a", "1.0", "", "ann", at("08:01:00")),
                    MakeEvent(ActivityKind::CheckOut, "ann", "a", "1.0", "new", "", at("08:02:00")),
                    MakeEvent(ActivityKind::CheckOut, "bob", "b", "1.0", "", "", at("08:03:00")),
                    MakeEvent(ActivityKind::CheckOut, "bob", "c", "1.0", "", "", at("08:04:00")),
                    MakeEvent(ActivityKind::Unlock, "bob", "c", "1.0", "", "bob", at("08:05:00"))})
          .ok());
  const auto details = ReadLockDetails(
      project, {{"a@1.0", "ann"}, {"b@1.0", "cy"}, {"c@1.0", "bob"}, {"d@1.0", "dee"}});
  struct Case {
    const char* key;
    bool known;
    const char* described;
  };
  const Case cases[] = {
      {"a@1.0", true, "since 2026-12-13T08:02:00Z, on ws1, reason: new"},
      {"b@1.0", false, ""},  // checked out by another user: this lock is unexplained
      {"c@1.0", false, ""},  // released after its check-out: retaken without a journal
      {"d@1.0", false, ""},  // never journalled
  };
  for (const Case& c : cases) {
    EXPECT_EQ(details.at(c.key).known, c.known) << c.key;
    EXPECT_EQ(Described(details.at(c.key)), c.described) << c.key;
  }
  const auto checkIns = ReadCheckIns(project, "a", {"1.0"});
  EXPECT_TRUE(checkIns.empty());
}

// A lock taken long ago: the checkpoint that every MiB of journal carries names its check-out
// line, so the reader goes back no further than the last checkpoint; a checkpoint that names a
// line which is no such check-out is not believed.
TEST(ActivityJournalTest, CheckpointsSpareReadingBackToAnOldCheckOut) {
  TempDir dir;
  const std::string project = dir / "Demo.VOK";
  const std::vector<std::pair<std::string, std::string>> locks = {{"a@1.0", "ann"}};
  ASSERT_TRUE(AppendActivity(project,
                             {MakeEvent(ActivityKind::CheckOut, "ann", "a", "1.0", "long ago")},
                             &locks)
                  .ok());
  const std::string journal = dir / ".vok-activity.Demo.VOK";
  while (ReadFile(journal).size() < 3 * kCheckpointBytes + kCheckpointBytes / 2) {
    std::vector<ActivityEvent> labels(500, MakeEvent(ActivityKind::Label, "bob", "z", "1.0", "L"));
    ASSERT_TRUE(AppendActivity(project, labels, &locks).ok());
  }
  size_t checkpoints = 0;
  for (const ActivityEvent& event : ReadAll(project)) {
    checkpoints += event.kind == ActivityKind::Locks ? 1 : 0;
  }
  EXPECT_EQ(checkpoints, 3u);

  test::FaultyOps ops;
  {
    ScopedFileOps scoped(ops);
    const auto details = ReadLockDetails(project, locks);
    EXPECT_EQ(Described(details.at("a@1.0")),
              "since 2026-12-13T08:12:00Z, on ws1, reason: long ago");
  }
  size_t reads = 0;
  for (const auto& call : ops.Log()) reads += call.op == "read" ? 1 : 0;
  EXPECT_LE(reads, 6u) << "the reader went back further than the last checkpoint";

  // The check-out line replaced by one of another user: the checkpoint is not believed, and
  // the whole journal finds no check-out of ann's.
  std::string bytes = ReadFile(journal);
  const size_t at = bytes.find("\tann\t");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 5, "\tbob\t");
  WriteFile(journal, bytes);
  EXPECT_FALSE(ReadLockDetails(project, locks).at("a@1.0").known);
}

// Requests hold for the lock they were made against: a request of an earlier lock, or of
// another holder, is not one; and a lock checked out long ago keeps its requests across the
// checkpoints that spare reading back to it.
TEST(ActivityJournalTest, RequestsBelongToTheLockTheyWereMadeAgainst) {
  TempDir dir;
  const std::string project = dir / "Demo.VOK";
  const std::vector<std::pair<std::string, std::string>> locks = {{"a@1.0", "ann"},
                                                                  {"b@1.0", "ann"}};
  const auto request = [](const char* user, const char* key, const char* holder, const char* why) {
    const std::string k = key;
    return MakeEvent(ActivityKind::Request, user, k.substr(0, k.find('@')),
                     k.substr(k.find('@') + 1), why, holder);
  };
  ASSERT_TRUE(AppendActivity(project,
                             {MakeEvent(ActivityKind::CheckOut, "ann", "a", "1.0", "first"),
                              request("cy", "a@1.0", "ann", "of the first lock"),
                              MakeEvent(ActivityKind::Unlock, "ann", "a", "1.0", "", "ann"),
                              MakeEvent(ActivityKind::CheckOut, "ann", "a", "1.0", "again"),
                              request("bob", "a@1.0", "ann", "old reason"),
                              request("dee", "a@1.0", "zed", "of another holder"),
                              MakeEvent(ActivityKind::CheckOut, "ann", "b", "1.0", ""),
                              request("bob", "a@1.0", "ann", "release build")},
                             &locks)
                  .ok());
  const auto expect = [&](const char* when) {
    const auto details = ReadLockDetails(project, locks);
    EXPECT_EQ(DescribeLockRequests(details.at("a@1.0")), "requested by bob (release build)")
        << when;
    EXPECT_EQ(LockRequesters(details.at("a@1.0")), "bob") << when;
    EXPECT_TRUE(details.at("b@1.0").requests.empty()) << when;
  };
  expect("right after");

  const std::string journal = dir / ".vok-activity.Demo.VOK";
  while (ReadFile(journal).size() < 2 * kCheckpointBytes + kCheckpointBytes / 2) {
    std::vector<ActivityEvent> labels(500, MakeEvent(ActivityKind::Label, "bob", "z", "1.0", "L"));
    ASSERT_TRUE(AppendActivity(project, labels, &locks).ok());
  }
  test::FaultyOps ops;
  {
    ScopedFileOps scoped(ops);
    expect("behind two checkpoints");
  }
  size_t reads = 0;
  for (const auto& call : ops.Log()) reads += call.op == "read" ? 1 : 0;
  EXPECT_LE(reads, 8u) << "the reader went back further than the last checkpoint";

  // Let go: the request ends with the lock, also for a new lock of the same holder.
  const std::vector<std::pair<std::string, std::string>> none;
  ASSERT_TRUE(AppendActivity(project,
                             {MakeEvent(ActivityKind::Unlock, "ann", "a", "1.0", "", "ann"),
                              MakeEvent(ActivityKind::CheckOut, "ann", "a", "1.0", "third")},
                             &none)
                  .ok());
  EXPECT_TRUE(ReadLockDetails(project, locks).at("a@1.0").requests.empty());
}

// The holder is told of a request once, unless the lock is let go before; the requester is told
// once of the release of a lock they asked for, and not of a release before the request.
TEST(ActivityJournalTest, RequestAndFreedNoticesAreShownOnce) {
  TempDir dir;
  OwnSettingsDirectory settings;
  const std::string project = dir / "Demo.VOK";
  const std::string journal = dir / ".vok-activity.Demo.VOK";
  ASSERT_TRUE(AppendActivity(
                  project, {MakeEvent(ActivityKind::CheckOut, "ann", "a.pas", "1.0"),
                            MakeEvent(ActivityKind::CheckOut, "ann", "b.pas", "1.0"),
                            MakeEvent(ActivityKind::Request, "bob", "a.pas", "1.0", "build", "ann"),
                            MakeEvent(ActivityKind::Request, "bob", "b.pas", "1.0", "", "ann"),
                            MakeEvent(ActivityKind::Unlock, "ann", "b.pas", "1.0", "", "ann")})
                  .ok());
  RememberLockRequest(project, "bob", "a.pas@1.0", "ann", ReadFile(journal).size());

  BreakNotices notices = PendingBreakNotices(project, "ann");
  // The time in the user's zone, with how long ago.
  ASSERT_EQ(notices.requested.size(), 1u);
  const std::string asked = "bob asks for your lock on a.pas@1.0 at " +
                            LocalTimeText(*ParseUtcTime("2026-12-13T08:12:00Z"));
  EXPECT_TRUE(notices.requested[0].starts_with(asked)) << notices.requested[0];
  EXPECT_TRUE(notices.requested[0].ends_with(" ago): build")) << notices.requested[0];
  MarkNoticesShown(project, "ann", notices);
  EXPECT_TRUE(PendingBreakNotices(project, "ann").empty());
  // b.pas was let go before bob's request was remembered: no answer to it.
  EXPECT_TRUE(PendingBreakNotices(project, "bob").empty());

  ASSERT_TRUE(AppendActivity(
                  project, {MakeEvent(ActivityKind::Break, "cy", "a.pas", "1.0", "holiday", "ann")})
                  .ok());
  notices = PendingBreakNotices(project, "bob");
  ASSERT_EQ(notices.freed.size(), 1u);
  EXPECT_TRUE(notices.freed[0].starts_with(
      "a.pas@1.0, which you asked for, is free: its lock was removed by cy at " +
      LocalTimeText(*ParseUtcTime("2026-12-13T08:12:00Z")) + " ("))
      << notices.freed[0];
  MarkNoticesShown(project, "bob", notices);
  EXPECT_TRUE(PendingBreakNotices(project, "bob").empty());
}

TEST(ActivityJournalTest, BreakNoticeIsShownOnceToItsHolder) {
  TempDir dir;
  OwnSettingsDirectory settings;
  const std::string project = dir / "Demo.VOK";
  ASSERT_TRUE(AppendActivity(project, {MakeEvent(ActivityKind::Break, "bob", "a.pas", "1.0",
                                                 "holiday", "ann")})
                  .ok());
  BreakNotices notices = PendingBreakNotices(project, "ann");
  ASSERT_EQ(notices.texts,
            std::vector<std::string>{Notice("your lock on a.pas@1.0 was removed by bob at ",
                                            "2026-12-13T08:12:00Z", ": holiday")});
  EXPECT_TRUE(PendingBreakNotices(project, "bob").texts.empty());
  MarkNoticesShown(project, "ann", notices.mark);
  EXPECT_TRUE(PendingBreakNotices(project, "ann").texts.empty());
  EXPECT_EQ(ReadFile(dir / "Demo.VOK"), "");  // nothing of it in the shared directory

  ASSERT_TRUE(
      AppendActivity(project, {MakeEvent(ActivityKind::Break, "cy", "b.pas", "2.0", "", "ann")})
          .ok());
  notices = PendingBreakNotices(project, "ann");
  EXPECT_EQ(notices.texts,
            std::vector<std::string>{Notice("your lock on b.pas@2.0 was removed by cy at ",
                                            "2026-12-13T08:12:00Z", "")});
}

}  // namespace
}  // namespace vok

namespace vok {
namespace {

// The history of a project of an older release: its revisions were checked in before the journal
// began, and asking for them must not read the whole journal each time.
TEST(ActivityJournalTest, CheckInsOlderThanTheJournalAreNotLookedFor) {
  TempDir dir;
  const std::string project = dir / "p.VOK";
  const std::string start = "2026-12-13T08:00:00Z";
  const std::int64_t startSeconds = *ParseUtcTime(start);
  // The check-ins of a@1.1 and a@1.2 lie at the journal's start, behind a mass of other events
  // (several blocks of reading).
  std::vector<ActivityEvent> events = {
      MakeEvent(ActivityKind::CheckIn, "ann", "a", "1.1", "", "", start),
      MakeEvent(ActivityKind::CheckIn, "bob", "a", "1.2", "", "", start)};
  for (int i = 0; i < 8000; ++i) {
    events.push_back(MakeEvent(ActivityKind::Label, "cy", "b", "1.0", "nightly", "", start));
  }
  ASSERT_TRUE(AppendActivity(project, events).ok());
  const struct {
    const char* version;
    std::int64_t modified;  // the revision file's time
  } revisions[] = {
      {"1.0", startSeconds - 3 * 24 * 3600},  // older than the journal: an older release's
      {"1.1", startSeconds + 60},             // checked in since the journal began
      {"1.2", startSeconds - 3600},           // an hour "older": another machine's clock
  };
  for (const auto& r : revisions) {
    const std::string path = dir / (std::string("a@") + r.version);
    WriteFile(path, r.version);
    const timespec times[2] = {{r.modified, 0}, {r.modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << r.version;
  }
  const auto journalReads = [](const test::FaultyOps& ops) {
    int reads = 0;
    for (const auto& call : ops.Log()) {
      reads += call.op.starts_with("read") && call.path.find(".vok-activity") != std::string::npos;
    }
    return reads;
  };

  test::FaultyOps ops;
  {
    ScopedFileOps scoped(ops);
    EXPECT_TRUE(ReadCheckIns(project, "a", {"1.0"}).empty());
  }
  EXPECT_LE(journalReads(ops), 1);  // its first line only

  const auto found = ReadCheckIns(project, "a", {"1.0", "1.1", "1.2"});
  EXPECT_EQ(found.size(), 2u);
  ASSERT_TRUE(found.count("1.1") && found.count("1.2"));
  EXPECT_EQ(found.at("1.1").user, "ann");
  EXPECT_EQ(found.at("1.2").user, "bob");
}

}  // namespace
}  // namespace vok

namespace vok {
namespace {

// Counts the bytes that reads ask for.
class CountingOps : public FileOps {
 public:
  std::error_code ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size,
                         std::size_t& got) override {
    asked += size;
    return FileOps::ReadAt(fd, offset, buffer, size, got);
  }
  std::uint64_t asked = 0;
};

// A journal of several MiB, so several "files" indexes, with the check-ins of a: a@1.0 at its
// start (before the first index), a@1.1 in the segment of the second index, a@1.2 after the
// last one; everything else labels of other files.
class FileIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Append({MakeEvent(ActivityKind::CheckIn, "ann", "a", "1.0"),
            MakeEvent(ActivityKind::CheckIn, "ann", "b", "1.0")});
    Fill(kCheckpointBytes + kCheckpointBytes / 2);
    Append({MakeEvent(ActivityKind::CheckIn, "bob", "a", "1.1")});
    Fill(4 * kCheckpointBytes + kCheckpointBytes / 4);
    Append({MakeEvent(ActivityKind::CheckIn, "cy", "a", "1.2")});
    Fill(4 * kCheckpointBytes + kCheckpointBytes / 2);
  }
  void Append(const std::vector<ActivityEvent>& events) {
    const std::vector<std::pair<std::string, std::string>> locks;
    ASSERT_TRUE(AppendActivity(project_, events, &locks).ok());
  }
  void Fill(std::uint64_t size) {
    while (ReadFile(journal_).size() < size) {
      Append(
          std::vector<ActivityEvent>(500, MakeEvent(ActivityKind::Label, "dee", "z", "1.0", "L")));
    }
  }
  // Who checked in a@1.0, a@1.1 and a@1.2, as ReadCheckIns finds them.
  std::string Authors() {
    const auto found = ReadCheckIns(project_, "a", {"1.0", "1.1", "1.2"});
    std::string text;
    for (const char* version : {"1.0", "1.1", "1.2"}) {
      const auto it = found.find(version);
      text += (text.empty() ? "" : " ") + (it == found.end() ? "-" : it->second.user);
    }
    return text;
  }
  // Where the "files" lines begin, oldest first.
  std::vector<std::size_t> IndexLines(const std::string& bytes) {
    std::vector<std::size_t> found;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t lf = bytes.find('\n', at);
      if (RawActivityField(std::string_view(bytes).substr(at, lf - at), 4) == "files") {
        found.push_back(at);
      }
      at = lf + 1;
    }
    return found;
  }

  TempDir dir_;
  std::string project_ = dir_ / "Demo.VOK";
  std::string journal_ = dir_ / ".vok-activity.Demo.VOK";
};

// The history of a file checked in long ago: found through the indexes, reading a fraction of
// the journal.
TEST_F(FileIndexTest, OldCheckInsAreFoundThroughTheIndexes) {
  const std::string bytes = ReadFile(journal_);
  EXPECT_GE(IndexLines(bytes).size(), 4u);
  CountingOps ops;
  {
    ScopedFileOps scoped(ops);
    EXPECT_EQ(Authors(), "ann bob cy");
  }
  EXPECT_LT(ops.asked, bytes.size() / 3) << "the reader did not skip the segments without a";
  // A file that no index names is never read for, nor one checked in nowhere.
  EXPECT_TRUE(ReadCheckIns(project_, "nowhere", {"1.0"}).empty());
}

// An index that is damaged, or whose offsets lie, is not believed: the reader reads the journal
// plainly from where it stands and finds the same; so does a journal without indexes (the
// release before wrote none).
TEST_F(FileIndexTest, DamagedIndexesFallBackToReadingPlainly) {
  const std::string original = ReadFile(journal_);
  const std::vector<std::size_t> indexes = IndexLines(original);
  ASSERT_GE(indexes.size(), 3u);
  // The "files" line at begin rewritten by change (its checksum made right).
  const auto rewrite = [&](std::string bytes, std::size_t begin,
                           const std::function<void(std::vector<std::string>&)>& change) {
    const std::size_t lf = bytes.find('\n', begin);
    std::optional<ActivityEvent> event = ParseActivityLine(bytes.substr(begin, lf - begin));
    EXPECT_TRUE(event);
    std::vector<std::string> words;
    for (std::size_t from = 0;;) {
      const std::size_t blank = event->text.find(' ', from);
      words.push_back(event->text.substr(from, blank - from));
      if (blank == std::string::npos) break;
      from = blank + 1;
    }
    change(words);
    event->text.clear();
    for (const std::string& word : words) event->text += (event->text.empty() ? "" : " ") + word;
    const std::string line = FormatActivityLine(*event);
    EXPECT_EQ(line.size(), lf + 1 - begin) << "the offsets after it would move";
    return bytes.replace(begin, lf + 1 - begin, line);
  };
  const std::size_t newest = indexes.back(), older = indexes[indexes.size() - 2];
  // The line before the older index: no index.
  const std::size_t notIndex = original.rfind('\n', older - 2) + 1;
  std::string stripped;
  for (std::size_t at = 0; at < original.size();) {
    const std::size_t lf = original.find('\n', at);
    if (std::find(indexes.begin(), indexes.end(), at) == indexes.end()) {
      stripped += original.substr(at, lf + 1 - at);
    }
    at = lf + 1;
  }
  std::string flipped = original;
  flipped[older + 40] ^= 1;
  std::string flippedNewest = original;
  flippedNewest[newest + 40] ^= 1;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"an older index damaged", flipped},
      {"the newest index damaged", flippedNewest},
      {"previous names a line that is no index",
       rewrite(original, newest,
               [&](auto& words) {
                 ASSERT_EQ(std::to_string(notIndex).size(), words[1].size());
                 words[1] = std::to_string(notIndex);
               })},
      {"previous at the segment's begin",
       rewrite(original, newest, [&](auto& words) { words[1] = words[0]; })},
      {"a part past the index line", rewrite(original, newest,
                                             [&](auto& words) {
                                               const std::string filter =
                                                   words.back().substr(words.back().find(':'));
                                               words.back() = std::to_string(newest) + filter;
                                             })},
      {"no indexes (the release before)", stripped},
  };
  for (const auto& c : cases) {
    WriteFile(journal_, c.bytes);
    EXPECT_EQ(Authors(), "ann bob cy") << c.name;
  }
}

// A journal that the release before began, continued by this one: what lies before the first
// index is read as it always was.
TEST_F(FileIndexTest, AJournalBegunWithoutIndexesIsReadBeforeTheFirst) {
  std::string kept;
  const std::string bytes = ReadFile(journal_);
  const std::vector<std::size_t> indexes = IndexLines(bytes);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    if (std::find(indexes.begin(), indexes.end(), at) == indexes.end()) {
      kept += bytes.substr(at, lf + 1 - at);
    }
    at = lf + 1;
  }
  WriteFile(journal_, kept);
  Fill(kept.size() + 2 * kCheckpointBytes + 1000);
  Append({MakeEvent(ActivityKind::CheckIn, "dee", "a", "1.3")});
  ASSERT_EQ(IndexLines(ReadFile(journal_)).size(), 2u);
  EXPECT_EQ(Authors(), "ann bob cy");
  EXPECT_EQ(ReadCheckIns(project_, "a", {"1.3"}).at("1.3").user, "dee");
}

}  // namespace
}  // namespace vok
