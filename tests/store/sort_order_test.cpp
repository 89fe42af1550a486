// SortTextIgnoreCase gives exactly the order of sorting with LessTextIgnoreCase, and sorting by
// SortKeyIgnoreCase that of SortTextIgnoreCase. Run in the locale LC_ALL names (ctest runs it
// under C.UTF-8, en_US.UTF-8 and de_DE.UTF-8): under one with a collation of its own the keys
// hold its collation keys, and its C library's comparison and keys do not always agree.
#include "store/sort_order.h"
#include "support/test_locales.h"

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
  for (std::string_view text : fast) keyed.emplace_back(SortKeyIgnoreCase(text), text);
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string_view> byKey;
  for (const auto& item : keyed) byKey.push_back(item.second);
  EXPECT_EQ(byKey, fast) << what;
}

TEST(SortTextIgnoreCase, SameOrderAsTheComparison) {
  if (const std::string why = test::UseLocaleOfEnvironment(); !why.empty()) GTEST_SKIP() << why;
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
                   "1.1",
                   "1 ä",  // glibc's en_US.UTF-8 orders these two one way by its comparison
                   "1ä",   // and the other by its keys
                   "a.b@1.0",
                   "ab@1.0",
                   "a.b@1.1"},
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

// Names that differ only in punctuation, case and accents: a strict weak order in which only
// texts equal but for case tie, whatever the locale's collation passes over.
TEST(CompareTextIgnoreCase, AStrictWeakOrderInWhichOnlyCaseTies) {
  if (const std::string why = test::UseLocaleOfEnvironment(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> names = {"a.b", "ab", "a-b", "a_b", "a b", "A.B", "AB",
                                          "äb",  "Äb", "a.B", "1 ä", "1ä",  "1 a", "1a",
                                          "x-y", "xy", "XY",  "é",   "e",   "É"};
  const auto cmp = [](const std::string& a, const std::string& b) {
    return CompareTextIgnoreCase(a, b);
  };
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      EXPECT_EQ(cmp(a, b), -cmp(b, a)) << a << " " << b;
      EXPECT_EQ(cmp(a, b) == 0, SameTextIgnoreCase(a, b)) << a << " " << b;
      EXPECT_EQ(LessTextIgnoreCase(a, b), SortKeyIgnoreCase(a) < SortKeyIgnoreCase(b))
          << a << " " << b;
      for (const std::string& c : names) {
        if (cmp(a, b) < 0 && cmp(b, c) < 0) {
          EXPECT_LT(cmp(a, c), 0) << a << " " << b << " " << c;
        }
        if (cmp(a, b) == 0 && cmp(b, c) == 0) {
          EXPECT_EQ(cmp(a, c), 0) << a << " " << b << " " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vok
