// The sort order of texts in the user's locale, and equality of names without regard to case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vok {

// Case-insensitive comparison of the user's locale (UTF-8 texts). Used for sorting directory
// listings, key lists and the mask list. Texts that differ only in case compare equal. The
// order is that of the locale's collation keys (wcsxfrm) of the texts folded to lower case, then
// of the folded texts value by value; so it is a strict weak order in every locale, also where
// the C library's own comparison (wcscoll) would disagree with its keys.
int CompareTextIgnoreCase(std::string_view a, std::string_view b);

// Same order, with ties broken byte by byte so that sorting is deterministic: a total order.
bool LessTextIgnoreCase(std::string_view a, std::string_view b);

// Sorts texts into the order of LessTextIgnoreCase, folding and collating each text once instead
// of once per comparison (the archive list sorts every revision file of the archive).
void SortTextIgnoreCase(std::vector<std::string_view>& texts);

// A byte string whose order is the order of LessTextIgnoreCase, in every locale: a sorts before
// b exactly when the key of a compares below the key of b byte by byte as unsigned bytes (a
// proper prefix first, as std::string compares); the keys of two texts are equal only when the
// texts are. It holds the locale's collation key, the folded text and the text itself, so it is
// some times longer than the text; comparing keys spares the locale's collation in every
// comparison.
std::string SortKeyIgnoreCase(std::string_view text);

// Sorts items into the order of LessTextIgnoreCase of textOf(item), with one sort key per item
// (SortKeyIgnoreCase) instead of two collations per comparison: for lists of many names.
template <typename T, typename TextOf>
void SortByTextIgnoreCase(std::vector<T>& items, TextOf&& textOf) {
  std::vector<std::pair<std::string, std::size_t>> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    keyed.emplace_back(SortKeyIgnoreCase(textOf(items[i])), i);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& item : keyed) sorted.push_back(std::move(items[item.second]));
  items = std::move(sorted);
}

// True when a and b are equal without regard to case (section and key names).
bool SameTextIgnoreCase(std::string_view a, std::string_view b);

}  // namespace vok
