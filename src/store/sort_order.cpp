#include "store/sort_order.h"

#include <langinfo.h>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace vok {
namespace {

// The user's locale (from the environment), independent of what the process set with
// setlocale(). Falls back to C.UTF-8 and then to the C locale when the environment names a
// locale that is not installed.
locale_t UserLocale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

// A locale whose case folding is the same for every user: names (sections, keys, window
// names) must match alike in every locale (in a Turkish locale "I" does not fold to "i").
locale_t NeutralLocale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

// The locale whose case folding the comparisons use: the user's, unless it knows only ASCII
// letters (the C and POSIX locales and other single-byte locales), where the neutral one folds.
locale_t FoldingLocale() {
  static const locale_t locale = [] {
    const locale_t user = UserLocale();
    if (user && std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0) return user;
    return NeutralLocale();
  }();
  return locale;
}

// UTF-8 to wide characters, folded to lower case. Malformed bytes stand for themselves in
// U+DC80..U+DCFF so that distinct texts stay distinct.
std::wstring FoldedWide(std::string_view text, locale_t locale) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    char32_t cp = b0;
    std::size_t len = 1;
    if (b0 >= 0x80) {
      std::size_t extra = (b0 & 0xE0) == 0xC0   ? 1
                          : (b0 & 0xF0) == 0xE0 ? 2
                          : (b0 & 0xF8) == 0xF0 ? 3
                                                : 0;
      bool ok = extra > 0 && pos + extra < text.size();
      if (ok) {
        cp = b0 & (0x3F >> extra);
        for (std::size_t i = 1; i <= extra; ++i) {
          const auto b = static_cast<unsigned char>(text[pos + i]);
          if ((b & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          cp = (cp << 6) | (b & 0x3F);
        }
      }
      if (ok) {
        len = extra + 1;
      } else {
        cp = 0xDC00 + b0;
      }
    }
    out.push_back(static_cast<wchar_t>(locale ? towlower_l(static_cast<wint_t>(cp), locale)
                                              : static_cast<wint_t>(cp)));
    pos += len;
  }
  return out;
}

// Whether the user's locale collates texts by their code points alone (C.UTF-8 does): then its
// collation key of a text is the text itself.
bool CollatesByCodePoint() {
  static const bool byCodePoint = [] {
    const locale_t locale = UserLocale();
    return !locale ||
           reinterpret_cast<std::uintptr_t>(nl_langinfo_l(_NL_COLLATE_NRULES, locale)) == 0;
  }();
  return byCodePoint;
}

// Appends the values of a wide text so that two such byte sequences compare byte by byte as the
// texts compare value by value (as signed wchar_t, which is how wcscmp compares), and so that no
// value gives a zero byte: a zero byte can then end a part of a key. A value v >= 1 takes the
// scheme of UTF-8, extended to 36 bits, for v + 1 (so that its first byte is at least 2); the
// values below 1, which no text holds, take 0x01 and five bytes of seven bits each.
void AppendOrdered(std::string& out, std::wstring_view values) {
  for (const wchar_t value : values) {
    const std::int64_t v = static_cast<std::int64_t>(value);
    if (v < 1) {
      const auto u = static_cast<std::uint64_t>(v - std::int64_t{INT32_MIN});  // 0 .. 2^31
      out.push_back('\x01');
      for (int shift = 28; shift >= 0; shift -= 7) {
        out.push_back(static_cast<char>(0x80 | ((u >> shift) & 0x7F)));
      }
      continue;
    }
    const auto u = static_cast<std::uint64_t>(v) + 1;
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    // Continuation bytes carry six bits each; the first byte's high bits give their number.
    int extra = 1;
    while (extra < 6 && u >= (std::uint64_t{1} << (6 * extra + (6 - extra)))) ++extra;
    const auto lead = static_cast<unsigned>((0xFF00u >> (extra + 1)) & 0xFF);  // 110..., 1110...
    out.push_back(static_cast<char>(lead | static_cast<unsigned>(u >> (6 * extra))));
    for (int k = extra - 1; k >= 0; --k) {
      out.push_back(static_cast<char>(0x80 | ((u >> (6 * k)) & 0x3F)));
    }
  }
}

// The collation key of a folded text in the user's locale (wcsxfrm): keys compare value by
// value (wmemcmp) in the locale's order. Empty where the locale collates by code point (the
// folded text itself is then the order), and for a text the C library gives no key for, which
// then sorts before every text that has one, by its folded text: one rule, so that every
// comparison of this file agrees with every other.
//
// The keys, not wcscoll, decide the order: glibc's two disagree in locales whose rules pass
// over punctuation (en_US.UTF-8 orders "1 ä" before "1ä" by its keys and after it by its
// comparison), and only the keys give an order that sorting and the sort keys can both follow.
std::wstring CollationKey(const std::wstring& folded) {
  if (CollatesByCodePoint()) return {};
  const locale_t locale = UserLocale();
  std::wstring key(folded.size() * 4 + 16, L'\0');
  std::size_t n = wcsxfrm_l(key.data(), folded.c_str(), key.size(), locale);
  if (n == static_cast<std::size_t>(-1)) return {};
  if (n >= key.size()) {
    key.assign(n + 1, L'\0');
    n = wcsxfrm_l(key.data(), folded.c_str(), key.size(), locale);
    if (n == static_cast<std::size_t>(-1) || n >= key.size()) return {};
  }
  key.resize(n);
  return key;
}

}  // namespace

// The folded values of the ASCII characters in the folding locale, found once.
const std::array<wchar_t, 128>& AsciiFolded() {
  static const std::array<wchar_t, 128> table = [] {
    std::array<wchar_t, 128> t{};
    const locale_t locale = FoldingLocale();
    for (int c = 0; c < 128; ++c) {
      t[static_cast<std::size_t>(c)] =
          static_cast<wchar_t>(locale ? towlower_l(static_cast<wint_t>(c), locale) : c);
    }
    return t;
  }();
  return table;
}

std::string SortKeyIgnoreCase(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string key;
  key.reserve(text.size() * 2 + 2);
  if (ascii && CollatesByCodePoint()) {
    // The common case, without a wide text: each character's folded value as FoldedWide gives it.
    const std::array<wchar_t, 128>& folded = AsciiFolded();
    for (const char c : text) {
      const wchar_t v = folded[static_cast<unsigned char>(c)];
      if (v >= 1 && v < 0x7F) {
        key.push_back(static_cast<char>(v + 1));  // what AppendOrdered gives for it
      } else {
        AppendOrdered(key, std::wstring_view(&v, 1));
      }
    }
    key.push_back('\0');
    key.append(text);
    return key;
  }
  const std::wstring folded = FoldedWide(text, FoldingLocale());
  if (!CollatesByCodePoint()) {
    // The collation first, as CompareTextIgnoreCase compares.
    AppendOrdered(key, CollationKey(folded));
    key.push_back('\0');
  }
  // Then the folded text (which collation by code point compares alone), then the bytes.
  AppendOrdered(key, folded);
  key.push_back('\0');
  key.append(text);
  return key;
}

int CompareTextIgnoreCase(std::string_view a, std::string_view b) {
  const locale_t folding = FoldingLocale();
  const std::wstring fa = FoldedWide(a, folding);
  const std::wstring fb = FoldedWide(b, folding);
  if (fa == fb) return 0;
  int result = CollationKey(fa).compare(CollationKey(fb));
  if (result == 0) result = fa.compare(fb);  // a collation that ties distinct texts
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool LessTextIgnoreCase(std::string_view a, std::string_view b) {
  const int c = CompareTextIgnoreCase(a, b);
  if (c != 0) return c < 0;
  return a < b;  // byte by byte, as unsigned bytes
}

void SortTextIgnoreCase(std::vector<std::string_view>& texts) {
  const locale_t folding = FoldingLocale();
  struct Item {
    std::wstring folded;
    std::wstring key;  // CollationKey(folded)
    std::string_view text;
  };
  std::vector<Item> items;
  items.reserve(texts.size());
  for (std::string_view text : texts) {
    Item item{FoldedWide(text, folding), {}, text};
    item.key = CollationKey(item.folded);
    items.push_back(std::move(item));
  }
  // The steps of LessTextIgnoreCase: the collation, then the folded texts, ties broken byte by
  // byte. (Equal folded texts have equal keys, so the keys may be compared first.)
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (const int c = a.key.compare(b.key); c != 0) return c < 0;
    if (const int c = a.folded.compare(b.folded); c != 0) return c < 0;
    return a.text < b.text;
  });
  for (std::size_t i = 0; i < items.size(); ++i) texts[i] = items[i].text;
}

bool SameTextIgnoreCase(std::string_view a, std::string_view b) {
  auto isAscii = [](std::string_view t) {
    for (char c : t) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  };
  if (isAscii(a) && isAscii(b)) {  // the common case: no locale work
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto ca = static_cast<unsigned char>(a[i]);
      const auto cb = static_cast<unsigned char>(b[i]);
      if ((ca >= 'A' && ca <= 'Z' ? ca + 32 : ca) != (cb >= 'A' && cb <= 'Z' ? cb + 32 : cb)) {
        return false;
      }
    }
    return true;
  }
  const locale_t locale = NeutralLocale();
  return FoldedWide(a, locale) == FoldedWide(b, locale);
}

}  // namespace vok
