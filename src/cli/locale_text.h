// Texts between the program, whose texts are UTF-8, and a terminal whose locale has another
// character set (de_DE.ISO-8859-1): the command line comes in that set and the output must go
// out in it.
#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace vokcli {

// Converts between UTF-8 and one character set. Not for use from several threads at once.
class LocaleText {
 public:
  // For codeset, a name as nl_langinfo(CODESET) gives it. UTF-8, and the ASCII of the C and
  // POSIX locales (whose terminals have always been given UTF-8), pass texts unchanged; so does
  // a set the C library cannot convert.
  explicit LocaleText(std::string codeset);
  ~LocaleText();
  LocaleText(const LocaleText&) = delete;
  LocaleText& operator=(const LocaleText&) = delete;

  // The character set of the locale that setlocale(LC_ALL, "") made the process's.
  static std::string CurrentCodeset();

  bool Converts() const { return converts_; }
  const std::string& Codeset() const { return codeset_; }

  // text, in the locale's set, as UTF-8. A byte the set does not define stays as it is.
  std::string ToUtf8(std::string_view text) const;

  // utf8 in the locale's set. A character the set cannot hold is shown as "?", one for each
  // column it would take, and counted (Unshown); a byte that is not UTF-8 stays as it is (a
  // name from the file system, which holds the locale's bytes).
  std::string FromUtf8(std::string_view utf8) const;
  // The characters FromUtf8 has shown as "?" so far.
  std::size_t Unshown() const { return unshown_; }

 private:
  std::string codeset_;
  bool converts_ = false;
  void* toUtf8_ = nullptr;    // iconv_t
  void* fromUtf8_ = nullptr;  // iconv_t
  mutable std::size_t unshown_ = 0;
};

// A stream buffer that writes the UTF-8 text written to it into another buffer in the locale's
// set (LocaleText::FromUtf8). It keeps nothing but the start of a character cut off at the end
// of a write, so that what it passes on stays in order with what is written to the other buffer
// directly.
class LocaleOutputBuffer : public std::streambuf {
 public:
  LocaleOutputBuffer(const LocaleText& text, std::streambuf* to) : text_(text), to_(to) {}
  // Passes on what is left of a cut-off character as it is.
  ~LocaleOutputBuffer() override;
  LocaleOutputBuffer(const LocaleOutputBuffer&) = delete;
  LocaleOutputBuffer& operator=(const LocaleOutputBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  const LocaleText& text_;
  std::streambuf* to_;
  std::string pending_;  // the start of a character cut off at the end of the last write
};

}  // namespace vokcli
