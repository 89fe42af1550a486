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

  // Every key name of section in file order, as ReadSection gives them but never cut short:
  // the 16,384-byte limit of a key list does not apply. For showing all that a section holds
  // (the locks and labels of the archive list); where the profile service's own key list is
  // meant, ReadSection gives it.
  virtual std::vector<std::string> ReadAllKeys(std::string_view section) const = 0;

  // "key=value" for each key with a non-empty value, in key order; a repeated key (any case)
  // gives one line, in the place and spelling of its first occurrence.
  virtual std::vector<std::string> ReadSectionValues(std::string_view section) const = 0;

  // The lines of ReadSectionValues whose keys begin with keyPrefix (byte for byte), in their
  // order: the locks of one file among those of thousands. A reader that can (IniDocument)
  // answers without making the other lines. REQUIRES: keyPrefix holds no "=".
  virtual std::vector<std::string> ReadSectionValuesWithPrefix(std::string_view section,
                                                               std::string_view keyPrefix) const {
    std::vector<std::string> lines = ReadSectionValues(section);
    std::erase_if(lines, [&](const std::string& line) { return !line.starts_with(keyPrefix); });
    return lines;
  }

 protected:
  IniReader() = default;
  // Copies and moves belong to the readers themselves, never through this interface.
  IniReader(const IniReader&) = default;
  IniReader& operator=(const IniReader&) = default;
};

// Writing an INI file without caring where its bytes are: on disk (IniFile, every write one
// transaction) or in memory (IniDocument, written by its transaction's commit). Code that writes
// several keys takes an IniWriter, so that its caller can gather them into one transaction.
class IniWriter {
 public:
  virtual ~IniWriter() = default;

  // Writes value; creates the section and key as needed. Throws vok::Error when the text cannot
  // be stored, or (on disk) when the file refuses the write.
  virtual void WriteString(std::string_view section, std::string_view key,
                           std::string_view value) = 0;
  // Removes the section's header and key lines; true when something was removed. Throws like
  // WriteString.
  virtual bool EraseSection(std::string_view section) = 0;

 protected:
  IniWriter() = default;
  IniWriter(const IniWriter&) = default;
  IniWriter& operator=(const IniWriter&) = default;
};

}  // namespace vok
