// Times shown in the user's zone with how long ago they were; the journal's UTC texts parsed.
#include "store/time_text.h"

#include "store/activity_journal.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace vok {
namespace {

// Sets the process's zone for one test (POSIX rules, no zone database needed).
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* previous = ::getenv("TZ");
    had_ = previous != nullptr;
    if (had_) saved_ = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedZone() {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

constexpr std::int64_t kNoon = 1797163200;  // 2026-12-13T12:00:00Z

TEST(TimeTextTest, AgoInTheLargestWholeUnit) {
  struct Case {
    std::int64_t before;  // seconds before now
    const char* text;
  } cases[] = {{0, "just now"},
               {59, "just now"},
               {60, "1 min ago"},
               {3599, "59 min ago"},
               {3600, "1 h ago"},
               {2 * 3600 + 59, "2 h ago"},
               {86399, "23 h ago"},
               {86400, "1 d ago"},
               {40 * 86400, "40 d ago"},
               {-30, "just now"},  // a clock a little ahead
               {-61, ""}};         // well ahead: nothing to say
  for (const Case& c : cases) {
    EXPECT_EQ(AgoText(kNoon - c.before, kNoon), c.text) << c.before;
  }
}

// The same units written out, as a column of ages gives them.
TEST(TimeTextTest, AgeInTheSameUnitsWrittenOut) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  } cases[] = {{0, "just now"},      {59, "just now"},        {60, "1 minute"},
               {3599, "59 minutes"}, {3600, "1 hour"},        {7199, "1 hour"},
               {86400, "1 day"},     {12 * 86400, "12 days"}, {-30, "just now"}};
  for (const Case& c : cases) {
    EXPECT_EQ(AgeText(c.seconds), c.text) << c.seconds;
  }
}

TEST(TimeTextTest, JournalTimesInTheUsersZone) {
  struct Case {
    const char* zone;
    const char* utc;
    const char* shown;
  } cases[] = {
      {"UTC0", "2026-12-13T08:12:00Z", "2026-12-13 08:12 (3 h ago)"},
      {"CET-1", "2026-12-13T08:12:59Z", "2026-12-13 09:12 (3 h ago)"},
      {"XYZ+5", "2026-12-13T03:00:00Z", "2026-12-12 22:00 (9 h ago)"},  // the day before
      {"CET-1", "not a time", "not a time"},
      {"CET-1", "", ""},
  };
  for (const Case& c : cases) {
    ScopedZone zone(c.zone);
    EXPECT_EQ(LocalTimeAndAgo(c.utc, kNoon), c.shown) << c.zone << " " << c.utc;
  }
  ScopedZone zone("CET-1");
  EXPECT_EQ(LocalTimeOf("2026-12-13T08:12:00Z"), "2026-12-13 09:12");
}

// What the lock details and the notice of a broken lock say: the time in the user's zone, the
// journal keeping UTC.
TEST(TimeTextTest, LockDetailsAndBreakNoticeInTheUsersZone) {
  ScopedZone zone("CET-1");
  LockDetail detail;
  detail.known = true;
  detail.since = "2026-12-13T10:00:00Z";
  detail.host = "ws1";
  EXPECT_EQ(DescribeLockDetail(detail, kNoon), "since 2026-12-13 11:00 (2 h ago), on ws1");
  detail.comment = "totals";
  EXPECT_EQ(DescribeLockDetail(detail, kNoon),
            "since 2026-12-13 11:00 (2 h ago), on ws1, reason: totals");

  ActivityEvent event;
  event.time = "2026-12-13T11:55:00Z";
  event.user = "bob";
  event.file = "a.pas";
  event.version = "1.0";
  event.text = "holiday";
  EXPECT_EQ(BreakNoticeText(event, kNoon),
            "your lock on a.pas@1.0 was removed by bob at 2026-12-13 12:55 (5 min ago): holiday");
}

}  // namespace
}  // namespace vok
