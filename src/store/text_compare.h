// Text comparisons of the user's locale.
#pragma once

#include <optional>
#include <string>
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

// A byte string whose order is the order of SortTextIgnoreCase: a sorts before b there exactly
// when the key of a compares below the key of b byte by byte as unsigned bytes (a proper prefix
// first, as std::string compares). It holds the locale's collation key, the folded text and the
// text itself, so it is some times longer than the text; comparing keys spares the locale's
// collation in every comparison. nullopt when the locale gives no key for the text (where
// SortTextIgnoreCase sorts with LessTextIgnoreCase).
//
// Like SortTextIgnoreCase, it follows the C library's collation keys (wcsxfrm), which give the
// order of its comparison (wcscoll) in C.UTF-8 and other locales that collate by code point, but
// not always in locales whose rules pass over punctuation (glibc's en_US.UTF-8 orders "1 ä"
// before "1ä" by its keys and after it by its comparison).
std::optional<std::string> SortKeyIgnoreCase(std::string_view text);

// True when a and b are equal without regard to case (section and key names).
bool SameTextIgnoreCase(std::string_view a, std::string_view b);

}  // namespace vok
