// One INI file's bytes held in memory and changed there: the in-memory half of a command that
// takes the project file's lock, reads the file once, applies all its changes and writes the
// whole file once.
//
// Promise: after any sequence of WriteString, DeleteKey and EraseSection, Bytes() is byte for
// byte what the same operations of IniFile would have left in the file one after another
// (ApplyWrite, ApplyDelete and ApplyErase of ini_rules.h applied in turn to the original bytes),
// and every read gives what IniSnapshot::Parse(Bytes()) gives. All the rules of the profile
// service hold (ini_file.h): stretches nobody changed are copied as they are, every line the
// document writes ends with CRLF, a new key goes directly after the section's last key line
// (or its header), a new section at the end, and a final line without a line end gets one
// before anything is written after it.
//
// Names and values are UTF-8 at this interface and Windows-1252 in the bytes, as for IniFile.
//
// Cost: construction takes the bytes; the header lines are found as far as a read or change
// needs them, jumping from one to the next (a missing section or an erasure needs them all). A
// section's lines are split out the first time it changes (or, when it is big, the first time
// a key is read or deleted there); until then a read scans the section's bytes, from then on a
// read or change by key costs about O(1) plus the line it touches. Lists (ReadSection,
// ReadSectionValues) cost the section's size; Bytes() the file's size.
//
// Thread safety: one thread at a time, reads included (a read may index a big section).
#pragma once

#include "store/ini_reader.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

class IniDocument : public IniReader, public IniWriter {
 public:
  // A missing file: no bytes.
  IniDocument();
  // The file's bytes (Windows-1252, any line ends), kept as they are.
  explicit IniDocument(std::string fileBytes);
  ~IniDocument() override;
  // A moved-from document may only be destroyed or assigned to.
  IniDocument(IniDocument&&) noexcept;
  IniDocument& operator=(IniDocument&&) noexcept;

  // Reads of the current content, after the changes so far.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const override;
  std::vector<std::string> ReadSection(std::string_view section) const override;
  std::vector<std::string> ReadAllKeys(std::string_view section) const override;
  std::vector<std::string> ReadSectionValues(std::string_view section) const override;
  // Looks only at the key names within the key-list limit, and makes lines of those that begin
  // with keyPrefix alone: a cost of the limit's size, not the section's.
  std::vector<std::string> ReadSectionValuesWithPrefix(std::string_view section,
                                                       std::string_view keyPrefix) const override;

  // Writes value into the first key line of the key in the section's first header, or adds the
  // key (and the section) as needed. Throws vok::Error with the message IniFile::WriteString
  // gives when a name or the value cannot stand in the file; nothing changes then.
  void WriteString(std::string_view section, std::string_view key, std::string_view value) override;

  // Removes the first key line of the key in the section. True when a line was removed.
  bool DeleteKey(std::string_view section, std::string_view key);

  // Removes every header naming the section with the lines up to the next header. True when
  // something was removed.
  bool EraseSection(std::string_view section) override;

  // True once an operation changed the bytes. A write of the line a key already has (same
  // value, same line end) changes nothing.
  bool Changed() const;

  // The whole file as it now stands.
  std::string Bytes() const;
  // The same as pieces to be written one after the other: views into the document, valid until
  // it changes or goes.
  std::vector<std::string_view> Pieces() const;
  // The bytes the document was made from, as they were.
  std::string_view Original() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vok
