/*
 * Turns epoch seconds into the texts users read: a local minute stamp, a "how long ago" phrase and
 * a written-out span. One table of units, largest first, and LargestUnit choose the unit for
 * AgoOf, AgoText and AgeText. LocalTimeAndAgo and LocalTimeOf first parse the journal's UTC text
 * and give the input back unchanged when it is no such time.
 */
#include "store/time_text.h"

#include "platform/fs.h"
#include "store/activity_journal.h"

#include <ctime>

namespace vok {

namespace {

// The units a span is told in, largest first, with their names in the short form of AgoText
// and the written-out form of AgeText.
struct Unit {
  std::int64_t seconds;
  Ago::Unit ago;
  const char* brief;  // "5 min ago"
  const char* one;    // "1 minute"
  const char* many;   // "5 minutes"
};
constexpr Unit kUnits[] = {
    {86400, Ago::Unit::Days, "d", "day", "days"},
    {3600, Ago::Unit::Hours, "h", "hour", "hours"},
    {60, Ago::Unit::Minutes, "min", "minute", "minutes"}};

// The largest unit that seconds holds whole; nullptr for less than a minute.
const Unit* LargestUnit(std::int64_t seconds) {
  // Units are tried largest first, so 7200 seconds matches hours (count 2), not minutes.
  for (const Unit& unit : kUnits) {
    if (seconds >= unit.seconds) return &unit;
  }
  return nullptr;
}

}  // namespace

std::int64_t NowSeconds() {
  return Fs().WallSeconds();
}

std::string LocalTimeText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

std::optional<Ago> AgoOf(std::int64_t then, std::int64_t now) {
  const std::int64_t seconds = now - then;
  // Spans from -60 to 59 seconds fall through to JustNow, because LargestUnit finds no unit below
  // 60.
  if (seconds < -60) return std::nullopt;
  const Unit* unit = LargestUnit(seconds);
  if (!unit) return Ago{Ago::Unit::JustNow, 0};
  // Integer division truncates: 5399 seconds gives 1 hour.
  return Ago{unit->ago, seconds / unit->seconds};
}

std::string AgoText(std::int64_t then, std::int64_t now) {
  const std::optional<Ago> ago = AgoOf(then, now);
  if (!ago) return {};
  // The same span as in AgoOf, so this unit is the one behind ago->count.
  const Unit* unit = LargestUnit(now - then);
  if (!unit) return "just now";
  return std::to_string(ago->count) + " " + unit->brief + " ago";
}

std::string AgeText(std::int64_t seconds) {
  const Unit* unit = LargestUnit(seconds);
  if (!unit) return "just now";
  // Example: 90061 seconds is days, count 1, "1 day"; a negative span has no unit and reads "just
  // now" above.
  const std::int64_t count = seconds / unit->seconds;
  return std::to_string(count) + " " + (count == 1 ? unit->one : unit->many);
}

std::string LocalTimeAndAgo(std::string_view utcText, std::int64_t now) {
  const std::optional<std::int64_t> seconds = ParseUtcTime(utcText);
  if (!seconds) return std::string(utcText);
  const std::string ago = AgoText(*seconds, now);
  // AgoText is empty only for a time more than a minute ahead of now, which is then shown without
  // the "ago" part.
  return ago.empty() ? LocalTimeText(*seconds) : LocalTimeText(*seconds) + " (" + ago + ")";
}

std::string LocalTimeOf(std::string_view utcText) {
  const std::optional<std::int64_t> seconds = ParseUtcTime(utcText);
  return seconds ? LocalTimeText(*seconds) : std::string(utcText);
}

}  // namespace vok
