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

std::string AgoText(std::int64_t then, std::int64_t now) {
  const std::int64_t seconds = now - then;
  if (seconds < -60) return {};
  if (seconds < 60) return "just now";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min ago";
  if (seconds < 86400) return std::to_string(seconds / 3600) + " h ago";
  return std::to_string(seconds / 86400) + " d ago";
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
