/*
 * Encodes and decodes the fields of tab-separated lines: UnescapeField undoes EscapeField over the
 * four codes, and SplitFields can cut a line at raw tabs because an escaped field never holds one.
 */
#include "store/field_line.h"

namespace vok {

std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\t':
        out += "%09";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> UnescapeField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    // A "%" needs two characters after it, so "%2" at the end of a field counts as damage, not as
    // a short code.
    if (i + 2 >= field.size()) return std::nullopt;
    const std::string_view code = field.substr(i + 1, 2);
    // The codes match case-sensitively, so "%0a" is refused and not read as LF.
    if (code == "25") {
      out += '%';
    } else if (code == "09") {
      out += '\t';
    } else if (code == "0D") {
      out += '\r';
    } else if (code == "0A") {
      out += '\n';
    } else {
      return std::nullopt;
    }
    i += 2;
  }
  return out;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    // With no tab left, substr takes the rest of the line, so "a\t" splits into "a" and a last
    // empty field.
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace vok
