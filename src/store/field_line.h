// Lines of tab-separated fields, the text format of the program's own files (the journal of a
// command at work, the status cache). In a field "%", tab, CR and LF are written "%25", "%09",
// "%0D" and "%0A", so that any text fits in one field of one line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// text with "%", tab, CR and LF written as their codes.
std::string EscapeField(std::string_view text);

// The text an escaped field stands for; nothing when a "%" is not followed by one of the four
// codes (a damaged line).
std::optional<std::string> UnescapeField(std::string_view field);

// The fields of a line, split at every tab; a line without a tab is one field.
std::vector<std::string_view> SplitFields(std::string_view line);

}  // namespace vok
