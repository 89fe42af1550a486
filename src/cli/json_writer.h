// A small JSON writer for the machine-readable output of vok-cli (--json).
//
// The output is stable: keys come in the order the caller writes them, two blanks indent each
// level, and every text is a JSON string of valid UTF-8. Bytes that are not valid UTF-8 (a file
// name on disk may hold any bytes) are written as U+FFFD; control characters, '"' and '\' are
// escaped; every other character is written as it is.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vokcli {

// The JSON string literal for text, quotes included.
std::string JsonString(std::string_view text);

class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // Inside an object: the next member's name. The value follows with one of the calls below.
  void Key(std::string_view name);
  void String(std::string_view text);
  void Number(std::int64_t value);
  void Bool(bool value);

  // Shorthands for one member.
  void Member(std::string_view name, std::string_view text) {
    Key(name);
    String(text);
  }
  void Member(std::string_view name, std::int64_t value) {
    Key(name);
    Number(value);
  }
  void MemberBool(std::string_view name, bool value) {
    Key(name);
    Bool(value);
  }

 private:
  struct Level {
    bool array = false;
    int count = 0;
  };
  void BeforeValue();
  void Open(char bracket, bool array);
  void Close(char bracket);
  void NewLine();

  std::ostream& out_;
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

}  // namespace vokcli
