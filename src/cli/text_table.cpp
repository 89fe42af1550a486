#include "cli/text_table.h"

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

bool IsWide(std::uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsZeroWidth(std::uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0xFE00 && c <= 0xFE0F);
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
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    std::uint32_t c = 0;
    const size_t length = Decode(text, i, c);
    if (length == 0) {
      ++width;
      ++i;
      continue;
    }
    width += IsZeroWidth(c) ? 0 : IsWide(c) ? 2 : 1;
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
