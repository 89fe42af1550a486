#include "cli/locale_text.h"

#include "cli/text_table.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vokcli {
namespace {

// What iconv_open gives when it cannot convert.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));

iconv_t Converter(void* handle) {
  return static_cast<iconv_t>(handle);
}

// The length of the UTF-8 character that begins at text[i] (a shortest form of a code point
// other than a surrogate), or 0 when the bytes there are no such character.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Converts text with cd; onStuck(out, rest) is called where cd cannot go on (a byte sequence
// it cannot convert, or one cut off at the end) and gives the number of bytes of rest it has
// dealt with (at least one).
template <typename OnStuck>
std::string Convert(iconv_t cd, std::string_view text, OnStuck&& onStuck) {
  std::string out;
  out.reserve(text.size() + text.size() / 2 + 8);
  std::size_t pos = 0;
  char buffer[4096];
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (pos < text.size()) {
    char* in = const_cast<char*>(text.data() + pos);
    std::size_t inLeft = text.size() - pos;
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    const std::size_t done = iconv(cd, &in, &inLeft, &o, &oLeft);
    const int error = errno;
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    pos = static_cast<std::size_t>(in - text.data());
    if (done != static_cast<std::size_t>(-1) || error == E2BIG) continue;
    pos += onStuck(out, text.substr(pos));
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

LocaleText::LocaleText(std::string codeset) : codeset_(std::move(codeset)) {
  if (codeset_.empty() || codeset_ == "UTF-8" || codeset_ == "ANSI_X3.4-1968") return;
  const iconv_t to = iconv_open("UTF-8", codeset_.c_str());
  const iconv_t from = iconv_open(codeset_.c_str(), "UTF-8");
  if (to == kNoConverter || from == kNoConverter) {
    if (to != kNoConverter) iconv_close(to);
    if (from != kNoConverter) iconv_close(from);
    return;
  }
  toUtf8_ = to;
  fromUtf8_ = from;
  converts_ = true;
}

LocaleText::~LocaleText() {
  if (toUtf8_) iconv_close(Converter(toUtf8_));
  if (fromUtf8_) iconv_close(Converter(fromUtf8_));
}

std::string LocaleText::CurrentCodeset() {
  return nl_langinfo(CODESET);
}

std::string LocaleText::ToUtf8(std::string_view text) const {
  if (!converts_) return std::string(text);
  return Convert(Converter(toUtf8_), text, [](std::string& out, std::string_view rest) {
    out += rest.front();
    return std::size_t{1};
  });
}

std::string LocaleText::FromUtf8(std::string_view utf8) const {
  if (!converts_) return std::string(utf8);
  return Convert(Converter(fromUtf8_), utf8, [&](std::string& out, std::string_view rest) {
    const std::size_t length = Utf8Length(rest, 0);
    if (length == 0) {  // no UTF-8: the byte as it is
      out += rest.front();
      return std::size_t{1};
    }
    out.append(DisplayWidth(rest.substr(0, length)), '?');
    ++unshown_;
    return length;
  });
}

LocaleOutputBuffer::int_type LocaleOutputBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize LocaleOutputBuffer::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<std::size_t>(n));
  // A character cut off at the end waits for the rest of its bytes.
  std::size_t cut = pending_.size();
  for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
    const auto b = static_cast<unsigned char>(pending_[pending_.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (need > back) cut = pending_.size() - back;
    break;
  }
  const std::string out = text_.FromUtf8(std::string_view(pending_).substr(0, cut));
  pending_.erase(0, cut);
  const auto size = static_cast<std::streamsize>(out.size());
  return to_->sputn(out.data(), size) == size ? n : 0;
}

LocaleOutputBuffer::~LocaleOutputBuffer() {
  if (!pending_.empty()) to_->sputn(pending_.data(), static_cast<std::streamsize>(pending_.size()));
}

int LocaleOutputBuffer::sync() {
  return to_->pubsync();
}

}  // namespace vokcli
