// Text comparisons of the user's locale.
#pragma once

#include <string_view>
#include <vector>

namespace vok {

// Case-insensitive comparison of the user's locale (UTF-8 texts). Used for sorting directory
// listings, key lists and the mask list. Texts that differ only in case compare equal.
int CompareTextIgnoreCase(std::string_view a, std::string_view b);

// Same order, with ties broken byte by byte so that sorting is deterministic.
bool LessTextIgnoreCase(std::string_view a, std::string_view b);

// Sorts texts into the order of LessTextIgnoreCase, folding and collating each text once instead
// of once per comparison (the archive list sorts every revision file of the archive).
void SortTextIgnoreCase(std::vector<std::string_view>& texts);

// True when a and b are equal without regard to case (section and key names).
bool SameTextIgnoreCase(std::string_view a, std::string_view b);

}  // namespace vok
