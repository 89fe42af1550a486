// The profile service: INI files with the Windows profile semantics.
//
// An IniFile holds nothing but its path: every read goes to the file as it is at that moment, so
// it sees what any other object or process wrote before. Used for the project file (<name>.VOK)
// and the settings file (VOK.INI).
//
// File format: Windows-1252 bytes, CRLF line ends, "[section]" header lines, "key=value" lines.
// All names and values at this interface are UTF-8; they are converted at the file boundary and
// the length limits (2047 bytes per value, 16,384 bytes per key list) count the file's bytes.
//
// Rules kept byte for byte:
//  - section and key names match without regard to case (ASCII and Windows-1252 letters);
//  - a missing file, section or key reads as the caller's default;
//  - a value read back has its surrounding blanks removed, then one pair of matching double or
//    single quotes; at most 2047 bytes are given;
//  - a key ends at its first "="; blanks around keys are not kept;
//  - a section's key list holds the names, each with a terminating zero, plus a final zero, in
//    16,384 bytes; names beyond are dropped and the last one given may be cut;
//  - writing an existing key replaces the value in place (the line keeps its position and the
//    key its spelling); a new key goes directly after the section's last key line, or after its
//    header when it has none; a new section is appended at the end; blank lines stay; an empty
//    value is written as "key="; a missing file is created by the first write.
//
// How lines are read (where the classic rules leave it open):
//  - any line end is read (CRLF, LF, a lone CR); lines the service writes end with CRLF, and the
//    lines it does not change keep their bytes;
//  - a header is a line that, without blanks around it, begins with "[" and ends with "]": the
//    name is what stands between (without blanks), so names holding "[" or "]" read back as
//    written; a "[" line that does not end with "]" is a header only where a "]" in it is
//    followed by blanks and a ";" comment ("[LOCKS] ; who has what", written by hand), the name
//    ending at the last such "]";
//  - a line inside a section that holds no "=" (or only "=" with nothing before it) is no key: it
//    is never read, listed or counted as a key line, and stays where it is;
//  - lines before the first header belong to no section; when a section name stands in several
//    headers, the first of them is the section (EraseSection removes them all).
//
// Texts the file could not give back are refused before anything is written (vok::Error with a
// clear message): a line break or zero byte in a name or value, a name that is empty without its
// blanks, a key and value whose line would read as a header (a key beginning with "[").
//
// Beyond the classic service:
//  - every write is one IniTransaction (ini_transaction.h): under the file's lock
//    (".vok-lock.<name>", which works across machines), one reading, one durable atomic
//    replacement keeping mode, owner, group and access control list. Writers in several
//    processes and on several machines never lose each other's keys, a reader never sees half a
//    file, and a write is on the disk when it returns;
//  - a file without any write permission bit, or a directory without one, refuses writes, also
//    for root;
//  - a symbolic link is followed only when it belongs to the user running the program; writing
//    through another user's link is refused;
//  - every file access goes through the file layer (platform/fs.h), so a test can make any of
//    them fail.
// A command that changes many keys uses one IniTransaction for all of them instead.
//
// Thread safety: an IniFile may be used from one thread at a time; any number of objects and
// processes may work on the same file at once.
#pragma once

#include "platform/status.h"
#include "store/ini_reader.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vok {

// One parsed reading of a whole INI file. Gives exactly what the per-key reads of IniFile give
// for a file that does not change, at the cost of one read of the file.
class IniSnapshot : public IniReader {
 public:
  IniSnapshot();
  ~IniSnapshot();
  IniSnapshot(IniSnapshot&&) noexcept;
  IniSnapshot& operator=(IniSnapshot&&) noexcept;

  // Parses file bytes (Windows-1252, any line ends).
  static IniSnapshot Parse(std::string_view fileBytes);
  // The same reading restricted to the named sections: they read exactly as in the whole
  // reading, every other section reads as missing (and is not named by SectionNames). Cheaper
  // on a big file when only a few sections are needed.
  static IniSnapshot Parse(std::string_view fileBytes,
                           const std::vector<std::string>& onlySections);

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const override;
  std::vector<std::string> ReadSection(std::string_view section) const override;
  std::vector<std::string> ReadAllKeys(std::string_view section) const override;
  std::vector<std::string> ReadSectionValues(std::string_view section) const override;
  // Names of all sections in file order (for tools and tests).
  std::vector<std::string> SectionNames() const;

 private:
  static IniSnapshot Parse(std::string_view fileBytes,
                           const std::vector<std::string>* onlySections);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The bytes of the named sections as they stand in the file at path: for each name, the first
// header naming it (without regard to case) and the lines up to the next header, in file order;
// nothing else. Every read of those sections gives on these bytes what it gives on the whole
// file (IniSnapshot::Parse, IniDocument); every other section reads as missing.
//
// The file is read in pieces and only as far as needed: once each named section has been found
// and has ended, the rest is not read; the other sections' lines are passed over from header to
// header without being parsed. So a section near the start costs little in a big file.
//
// A missing file gives no bytes and no error; a file that cannot be read, or is no regular file,
// fails with "<path>: <reason>" and the system's code (EISDIR, EINVAL for a fifo or a device,
// which are never waited on), and gives no bytes.
Status ReadIniSections(const std::string& path, const std::vector<std::string>& sections,
                       std::string& bytes);
// The same, but of the sections that are also named in `filtered`, only the header line and
// the key lines whose key begins with keyPrefix (without regard to case): in those sections a
// read of a key that begins so gives what it gives on the whole file; other keys read as
// missing. The history of one file needs of LOCKS and LABELS only the keys "<file>@...".
Status ReadIniSections(const std::string& path, const std::vector<std::string>& sections,
                       std::string& bytes, const std::vector<std::string>& filtered,
                       std::string_view keyPrefix);

// One value to read with ReadIniValues: the section and key as ReadString takes them (UTF-8).
struct IniValueQuery {
  std::string_view section;
  std::string_view key;
  std::string value;   // the value as ReadString gives it
  bool found = false;  // false: the file, section or key is missing (ReadString's default)
};

// Answers every query as ReadString would answer it on the file as it is read, in one reading
// of the file in pieces, stopping once every query's section has been found and has ended. Of
// the file it keeps nothing but the answers (and, with kept, the bytes of the named sections
// as ReadIniSections gives them, from the same reading), so the values of all files of a big
// project cost little memory. A file that cannot be read answers nothing (every query not
// found, no bytes kept) and gives the error as ReadIniSections does.
Status ReadIniValues(const std::string& path, std::vector<IniValueQuery>& queries,
                     const std::vector<std::string>& sections = {}, std::string* kept = nullptr);

class IniDocument;

class IniFile : public IniReader, public IniWriter {
 public:
  // Touches no file.
  explicit IniFile(std::string path);

  const std::string& FileName() const { return path_; }

  // Value of key in section, or defaultValue when the file, section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const override;

  // Writes value; creates file, section and key as needed.
  // Throws vok::Error("Unable to write to <path>") when the file cannot be written, and
  // vok::Error with a clear message when a name or the value cannot be stored in Windows-1252.
  // Nothing is changed when it throws.
  void WriteString(std::string_view section, std::string_view key, std::string_view value) override;

  // Key names of section in file order, within the 16,384-byte limit.
  std::vector<std::string> ReadSection(std::string_view section) const override;
  // Every key name of section in file order (see IniReader::ReadAllKeys).
  std::vector<std::string> ReadAllKeys(std::string_view section) const override;

  // "key=value" for each key with a non-empty value, in key order; a repeated key (any case)
  // replaces the value in the line of its first occurrence.
  std::vector<std::string> ReadSectionValues(std::string_view section) const override;

  // Removes the key's line. Reports no failure; returns false when a present key could not be
  // removed (the classic service says nothing; callers that care may look).
  bool DeleteKey(std::string_view section, std::string_view key);

  // Removes the section's header and key lines; true when something was removed. Throws like
  // WriteString when refused.
  bool EraseSection(std::string_view section) override;

  // Several changes in one transaction (one lock, one reading, one durable replacement): change
  // gets the file's content in memory; what it changes there is written when it returns. Throws
  // like WriteString; nothing is written when change throws.
  void Update(const std::function<void(IniDocument&)>& change);

  // Makes every write so far durable: nothing is left to do, every write is durable when it
  // returns. Kept for the callers that flush after writing.
  void UpdateFile();

  // One reading of the whole file.
  IniSnapshot Snapshot() const;
  // One reading of the file restricted to the named sections (see IniSnapshot::Parse), of only
  // as much of the file as ReadIniSections reads for them. SectionNames names each of them
  // once. A file that cannot be read reads as empty.
  IniSnapshot Snapshot(const std::vector<std::string>& onlySections) const;

  // Writes value only when the key's current value (read as ReadString does) is empty, as one
  // step under the write lock. Returns the empty text when it wrote, else the value that stands.
  // Throws like WriteString.
  std::string WriteStringIfEmpty(std::string_view section, std::string_view key,
                                 std::string_view value);

 private:
  std::string path_;
};

}  // namespace vok
