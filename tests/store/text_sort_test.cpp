// SortTextIgnoreCase gives exactly the order of sorting with LessTextIgnoreCase, and sorting by
// SortKeyIgnoreCase that of SortTextIgnoreCase. Run in the user's locale: under one with a
// collation of its own (LC_ALL=en_US.UTF-8) the keys hold its collation keys.
#include "store/text_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vok {
namespace {

std::vector<std::string_view> Views(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

void ExpectSameOrder(const std::vector<std::string>& texts, const std::string& what) {
  std::vector<std::string_view> slow = Views(texts);
  std::sort(slow.begin(), slow.end(), LessTextIgnoreCase);
  std::vector<std::string_view> fast = Views(texts);
  SortTextIgnoreCase(fast);
  EXPECT_EQ(fast, slow) << what;
  std::vector<std::pair<std::string, std::string_view>> keyed;
  for (std::string_view text : fast) {
    const std::optional<std::string> key = SortKeyIgnoreCase(text);
    ASSERT_TRUE(key) << what;
    keyed.emplace_back(*key, text);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string_view> byKey;
  for (const auto& item : keyed) byKey.push_back(item.second);
  EXPECT_EQ(byKey, fast) << what;
}

TEST(SortTextIgnoreCase, SameOrderAsTheComparison) {
  ExpectSameOrder({}, "empty");
  ExpectSameOrder({"Unit1.pas@1.0",
                   "unit1.pas@1.0",
                   "UNIT1.PAS@1.1",
                   "Unit10.pas@1.0",
                   "unit2.pas@1.0",
                   "a b",
                   "a-b",
                   "a_b",
                   "ab",
                   "Ab",
                   "AB",
                   "äb",
                   "Äb",
                   "ab",
                   "zebra",
                   "Zürich",
                   "ß",
                   "ss",
                   "\xff\xfe",
                   "a\xc3",
                   std::string("a\0b", 3),
                   std::string("a\0c", 3),
                   "",
                   "1.10",
                   "1.9",
                   "1.1"},
                  "table");
  // Random texts over a small alphabet, so that ties and near ties are frequent.
  std::mt19937 random(5);
  const std::vector<std::string> alphabet = {"a", "A", "b", "B", ".", "@", "1",   "0",
                                             "ä", "Ä", "é", " ", "_", "-", "\x80"};
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
      std::string t;
      for (int n = static_cast<int>(random() % 6); n > 0; --n)
        t += alphabet[random() % alphabet.size()];
      texts.push_back(t);
    }
    ExpectSameOrder(texts, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace vok
