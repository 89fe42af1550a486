#include "store/time_text.h"

#include "store/activity_journal.h"

#include <chrono>
#include <ctime>

namespace vok {

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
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
  if (seconds < -60) return std::nullopt;
  if (seconds < 60) return Ago{Ago::Unit::JustNow, 0};
  if (seconds < 3600) return Ago{Ago::Unit::Minutes, seconds / 60};
  if (seconds < 86400) return Ago{Ago::Unit::Hours, seconds / 3600};
  return Ago{Ago::Unit::Days, seconds / 86400};
}

std::string AgoText(std::int64_t then, std::int64_t now) {
  const std::optional<Ago> ago = AgoOf(then, now);
  if (!ago) return {};
  switch (ago->unit) {
    case Ago::Unit::JustNow:
      return "just now";
    case Ago::Unit::Minutes:
      return std::to_string(ago->count) + " min ago";
    case Ago::Unit::Hours:
      return std::to_string(ago->count) + " h ago";
    case Ago::Unit::Days:
      break;
  }
  return std::to_string(ago->count) + " d ago";
}

std::string LocalTimeAndAgo(std::string_view utcText, std::int64_t now) {
  const std::optional<std::int64_t> seconds = ParseUtcTime(utcText);
  if (!seconds) return std::string(utcText);
  const std::string ago = AgoText(*seconds, now);
  return ago.empty() ? LocalTimeText(*seconds) : LocalTimeText(*seconds) + " (" + ago + ")";
}

std::string LocalTimeOf(std::string_view utcText) {
  const std::optional<std::int64_t> seconds = ParseUtcTime(utcText);
  return seconds ? LocalTimeText(*seconds) : std::string(utcText);
}

}  // namespace vok
