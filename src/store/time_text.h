// Times as the user reads them: the journal keeps UTC ("2026-12-13T08:12:00Z"); lists and
// messages show the time of the user's own zone, and how long ago it was where there is room.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vok {

// Seconds since the epoch, now: the clock of the file seam (FileOps::WallSeconds), as what the
// program records.
std::int64_t NowSeconds();

// "2026-12-13 09:12": the minute in the process's time zone (TZ, else the system's).
std::string LocalTimeText(std::int64_t seconds);

// How long before now then was, in the largest whole unit: under a minute is JustNow (count 0).
// None for a time more than a minute after now (a clock of another machine running ahead):
// nothing sensible can be said of it. The windows word it in the user's language from this.
struct Ago {
  enum class Unit { JustNow, Minutes, Hours, Days };
  Unit unit = Unit::JustNow;
  std::int64_t count = 0;
};
std::optional<Ago> AgoOf(std::int64_t then, std::int64_t now);

// AgoOf in words: "just now", "5 min ago", "2 h ago", "3 d ago"; empty when AgoOf has none.
std::string AgoText(std::int64_t then, std::int64_t now);
// How long a span of seconds is, in the same units written out: "just now" (under a minute),
// "1 minute", "5 minutes", "3 hours", "1 day", "12 days". A negative span (a clock of another
// machine ahead of this one) is "just now".
std::string AgeText(std::int64_t seconds);

// A UTC time of the journal as "2026-12-13 09:12 (2 h ago)"; a text that is no such time is
// given back as it is.
std::string LocalTimeAndAgo(std::string_view utcText, std::int64_t now);
// The same without the "ago" part, where a column has no room for it.
std::string LocalTimeOf(std::string_view utcText);

}  // namespace vok
