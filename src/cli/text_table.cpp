#include "cli/text_table.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdint>

namespace vokcli {

namespace {

// Decodes the UTF-8 sequence at text[i]; gives its length, or 0 for an invalid sequence.
size_t Decode(std::string_view text, size_t i, std::uint32_t& codePoint) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  size_t length;
  std::uint32_t min;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// The UTF-8 locale whose character tables wcwidth consults: the C library's own C.UTF-8, so
// that widths follow its (maintained) Unicode data whatever locale the user runs under. Null
// when the C library has none.
locale_t Utf8Locale() {
  static const locale_t locale = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return locale;
}

// Columns one code point takes: wcwidth's answer, where a character it calls unprintable
// (only those Printable() has not replaced can reach it: unassigned code points) counts as
// one column, as terminals show such a character as a box.
size_t CodePointWidth(std::uint32_t c, locale_t utf8) {
  if (c < 0x80) return 1;  // Printable() left no ASCII controls
  if (!utf8) return 1;
  const locale_t old = ::uselocale(utf8);
  const int width = ::wcwidth(static_cast<wchar_t>(c));
  ::uselocale(old);
  return width < 0 ? 1 : static_cast<size_t>(width);
}

}  // namespace

const char kColourReset[] = "\x1b[0m";

std::string_view ColourStart(Colour colour) {
  switch (colour) {
    case Colour::Red:
      return "\x1b[31m";
    case Colour::Blue:
      return "\x1b[34m";
    case Colour::Default:
      break;
  }
  return "";
}

std::string Printable(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    std::uint32_t c = 0;
    const size_t length = Decode(text, i, c);
    if (length == 0 || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      result += '?';
      i += length == 0 ? 1 : length;
    } else {
      result.append(text.substr(i, length));
      i += length;
    }
  }
  return result;
}

size_t DisplayWidth(std::string_view text) {
  const locale_t utf8 = Utf8Locale();
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    std::uint32_t c = 0;
    const size_t length = Decode(text, i, c);
    if (length == 0) {
      ++width;
      ++i;
      continue;
    }
    width += CodePointWidth(c, utf8);
    i += length;
  }
  return width;
}

void TextTable::AddRow(std::vector<std::string> cells, Colour colour) {
  if (widths_.empty()) {
    for (const std::string& header : headers_) widths_.push_back(DisplayWidth(header));
  }
  cells.resize(headers_.size());
  Row row{{}, colour};
  for (size_t c = 0; c < cells.size(); ++c) {
    const std::string cell = Printable(cells[c]);
    widths_[c] = std::max(widths_[c], DisplayWidth(cell));
    row.cells += cell;
    row.cells += '\0';
  }
  row.cells.shrink_to_fit();
  rows_.push_back(std::move(row));
}

void TextTable::Write(std::ostream& out, bool useColour) const {
  std::vector<size_t> widths = widths_;
  if (widths.empty()) {
    for (const std::string& header : headers_) widths.push_back(DisplayWidth(header));
  }
  // A line: cells padded to their column, the trailing blanks of the line left off.
  const auto line = [&](const std::vector<std::string_view>& cells) {
    std::string text;
    size_t pending = 0;  // blanks owed before the next non-empty cell
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) pending += 2;
      if (!cells[c].empty()) {
        text.append(pending, ' ');
        text += cells[c];
        pending = 0;
      }
      pending += widths[c] - DisplayWidth(cells[c]);
    }
    return text;
  };
  out << line(std::vector<std::string_view>(headers_.begin(), headers_.end())) << '\n';
  std::vector<std::string_view> cells;
  for (const Row& row : rows_) {
    cells.clear();
    const std::string_view all = row.cells;
    for (size_t from = 0; from < all.size();) {
      const size_t end = all.find('\0', from);
      cells.push_back(all.substr(from, end - from));
      from = end + 1;
    }
    const std::string_view start = useColour ? ColourStart(row.colour) : "";
    if (start.empty()) {
      out << line(cells) << '\n';
    } else {
      out << start << line(cells) << kColourReset << '\n';
    }
  }
}

}  // namespace vokcli
