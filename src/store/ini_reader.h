// Reading an INI file without caring where its bytes are: on disk (IniFile), in one parsed
// reading (IniSnapshot) or in memory while a command changes them (IniDocument). Every reader
// gives what the profile service's rules give for the bytes it stands for (ini_file.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vok {

class IniReader {
 public:
  virtual ~IniReader() = default;

  // Value of key in section, or defaultValue when the section or key is missing (or the file:
  // a missing file reads as empty).
  virtual std::string ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const = 0;

  // Key names of section in file order, within the 16,384-byte limit.
  virtual std::vector<std::string> ReadSection(std::string_view section) const = 0;

  // "key=value" for each key with a non-empty value, in key order; a repeated key (any case)
  // gives one line, in the place and spelling of its first occurrence.
  virtual std::vector<std::string> ReadSectionValues(std::string_view section) const = 0;

 protected:
  IniReader() = default;
  // Copies and moves belong to the readers themselves, never through this interface.
  IniReader(const IniReader&) = default;
  IniReader& operator=(const IniReader&) = default;
};

}  // namespace vok
