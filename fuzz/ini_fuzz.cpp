// The profile service against arbitrary file bytes and arbitrary names and values.
//
// Input: op, section length, key length, value length (two bytes), the three texts, then the
// bytes of the file. Each run writes the file into a private temporary directory and checks:
//  - a whole-file reading (IniSnapshot) gives what the per-key reads of IniFile give;
//  - a write either is refused with vok::Error and leaves the file's bytes as they were, or
//    succeeds; then every other section reads as before, and a plain value reads back as written;
//  - nothing but the file and its lock companion is left in the directory;
//  - an IniDocument of the same bytes reads the same, gives after the same operation the bytes
//    IniFile left in the file, and then, through a fixed sequence of changes with the same names,
//    gives after each one the bytes of the one-operation functions and the reads of a fresh parse.
#include "fuzz_input.h"
#include "store/error.h"
#include "store/ini_document.h"
#include "store/ini_file.h"
#include "store/ini_rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using vok::IniFile;
using vok::IniSnapshot;
using vok::fuzz::Input;

const std::string& WorkDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vok-ini-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) vok::fuzz::Fail("no temporary directory");
    return pattern + "/";
  }();
  return dir;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) vok::fuzz::Fail("cannot write " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) vok::fuzz::Fail("cannot write " + path);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string ReadBytes(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

std::vector<std::string> DirNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Whether two section names may name the same section (case is not told apart). Non-ASCII names
// are treated as possibly the same: the check below then leaves them out.
bool MaySameName(std::string_view a, std::string_view b) {
  if (!IsAscii(a) || !IsAscii(b)) return true;
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  a = trim(a);
  b = trim(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// A text that reads back exactly as written: no blanks around it, no quotes, no "=", no
// brackets, no control or non-ASCII bytes.
bool Plain(std::string_view s, std::size_t maxSize) {
  if (s.empty() || s.size() > maxSize) return false;
  for (char c : s) {
    if (c <= ' ' || c > '~' || c == '"' || c == '\'' || c == '=' || c == '[' || c == ']' ||
        c == ';') {
      return false;
    }
  }
  return true;
}

// Every section with its key/value reads, as far as the snapshot gives them.
using Contents = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

Contents ReadAll(const IniSnapshot& snap) {
  Contents out;
  int sections = 0;
  for (const std::string& s : snap.SectionNames()) {
    if (++sections > 64) break;
    if (out.count(s)) continue;
    auto& keys = out[s];
    std::size_t listBytes = 0;
    for (const std::string& k : snap.ReadSection(s)) {
      listBytes += k.size() + 1;
      keys.emplace_back(k, snap.ReadString(s, k, "\x01"));
    }
    // Near the key-list limit the last name may be cut; such a section is not compared.
    if (listBytes > 16000) keys.clear();
  }
  return out;
}

void CheckSameReads(const vok::IniReader& ini, const IniSnapshot& snap, const std::string& section,
                    const std::string& key) {
  VOK_FUZZ_CHECK(ini.ReadString(section, key, "\x01") == snap.ReadString(section, key, "\x01"),
                 "snapshot and per-key read differ for " + section + "/" + key);
  VOK_FUZZ_CHECK(ini.ReadSection(section) == snap.ReadSection(section),
                 "snapshot and per-key key list differ for " + section);
  VOK_FUZZ_CHECK(ini.ReadAllKeys(section) == snap.ReadAllKeys(section),
                 "snapshot and per-key full key list differ for " + section);
  VOK_FUZZ_CHECK(ini.ReadSectionValues(section) == snap.ReadSectionValues(section),
                 "snapshot and per-key values differ for " + section);
}

// One change of the document's follow-up sequence, applied to the document and to the bytes
// through the one-operation functions; a refused write changes neither.
struct Change {
  char kind;  // 'w', 'd' or 'e'
  std::string key, value;
};

void Apply(vok::IniDocument& doc, std::string& reference, const std::string& section,
           const Change& c) {
  namespace rules = vok::ini_rules;
  const auto s = rules::FoldedName(section);
  const auto k = rules::FoldedName(c.key);
  bool docDid = false;
  bool referenceDid = false;
  switch (c.kind) {
    case 'w':
      try {
        doc.WriteString(section, c.key, c.value);
        docDid = true;
      } catch (const vok::Error&) {
      }
      try {
        reference = rules::ApplyWrite(reference, rules::EncodeWrite(section, c.key, c.value));
        referenceDid = true;
      } catch (const vok::Error&) {
      }
      break;
    case 'd':
      docDid = doc.DeleteKey(section, c.key);
      if (auto after = s && k ? rules::ApplyDelete(reference, *s, *k) : std::nullopt) {
        reference = *std::move(after);
        referenceDid = true;
      }
      break;
    default:
      docDid = doc.EraseSection(section);
      if (auto after = s ? rules::ApplyErase(reference, *s) : std::nullopt) {
        reference = *std::move(after);
        referenceDid = true;
      }
      break;
  }
  VOK_FUZZ_CHECK(docDid == referenceDid, std::string("document and reference disagree on ") +
                                             c.kind + " " + section + "/" + c.key);
}

void CheckDocument(std::string_view before, int op, const std::string& section,
                   const std::string& key, const std::string& value, const std::string& fileAfter,
                   const IniSnapshot& snapBefore) {
  vok::IniDocument doc{std::string(before)};
  CheckSameReads(doc, snapBefore, section, key);
  try {
    switch (op) {
      case 0:
        doc.WriteString(section, key, value);
        break;
      case 1:
        doc.DeleteKey(section, key);
        break;
      case 2:
        doc.EraseSection(section);
        break;
      case 3:
        if (doc.ReadString(section, key, "").empty()) doc.WriteString(section, key, value);
        break;
      default:
        break;
    }
  } catch (const vok::Error&) {
  }
  VOK_FUZZ_CHECK(doc.Bytes() == fileAfter, "document and file differ after op " +
                                               std::to_string(op) + " on " + section + "/" + key);

  std::string reference = fileAfter;
  const Change changes[] = {{'w', key, "1"}, {'d', key, ""},  {'w', key, value}, {'w', "n", value},
                            {'d', key, ""},  {'w', key, "2"}, {'e', "", ""},     {'w', key, value}};
  for (const Change& c : changes) {
    Apply(doc, reference, section, c);
    VOK_FUZZ_CHECK(doc.Bytes() == reference, std::string("document and reference differ after ") +
                                                 c.kind + " " + section + "/" + c.key);
    CheckSameReads(doc, IniSnapshot::Parse(reference), section, key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int op = in.Byte() % 5;
  const std::size_t sectionSize = in.Byte();
  const std::size_t keySize = in.Byte();
  const std::size_t valueSize = in.Short();
  const std::string section = in.Take(sectionSize);
  const std::string key = in.Take(keySize);
  const std::string value = in.Take(valueSize);
  const std::string_view before = in.Rest();

  const std::string path = WorkDir() + "p.VOK";
  WriteBytes(path, before);
  IniFile ini(path);
  const IniSnapshot snap = IniSnapshot::Parse(before);
  CheckSameReads(ini, snap, section, key);
  // A reading restricted to one section reads that section exactly as the whole reading does.
  const IniSnapshot only = IniSnapshot::Parse(before, {section, "LOCKS"});
  VOK_FUZZ_CHECK(only.ReadString(section, key, "\x01") == snap.ReadString(section, key, "\x01"),
                 "restricted reading differs for " + section + "/" + key);
  VOK_FUZZ_CHECK(only.ReadSectionValues(section) == snap.ReadSectionValues(section),
                 "restricted reading differs for " + section);
  VOK_FUZZ_CHECK(only.ReadSection("LOCKS") == snap.ReadSection("LOCKS"),
                 "restricted reading differs for LOCKS");
  const Contents contentsBefore = ReadAll(snap);

  bool changed = false;
  try {
    switch (op) {
      case 0:
        ini.WriteString(section, key, value);
        changed = true;
        break;
      case 1:
        ini.DeleteKey(section, key);
        changed = true;
        break;
      case 2:
        ini.EraseSection(section);
        changed = true;
        break;
      case 3:
        ini.WriteStringIfEmpty(section, key, value);
        changed = true;
        break;
      default:
        break;
    }
  } catch (const vok::Error&) {
    VOK_FUZZ_CHECK(ReadBytes(path) == before, "a refused write changed the file");
  }

  CheckDocument(before, op, section, key, value, ReadBytes(path), snap);

  if (changed) {
    const std::string after = ReadBytes(path);
    const IniSnapshot snapAfter = IniSnapshot::Parse(after);
    CheckSameReads(ini, snapAfter, section, key);
    const Contents contentsAfter = ReadAll(snapAfter);
    for (const auto& [name, keys] : contentsBefore) {
      if (MaySameName(name, section)) continue;
      const auto it = contentsAfter.find(name);
      VOK_FUZZ_CHECK(it != contentsAfter.end() || keys.empty(), "section " + name + " lost");
      if (it == contentsAfter.end() || keys.empty() || it->second.empty()) continue;
      VOK_FUZZ_CHECK(it->second == keys, "section " + name + " changed");
    }
    if (op == 0 && Plain(section, 200) && Plain(key, 200) && Plain(value, 2000)) {
      VOK_FUZZ_CHECK(snapAfter.ReadString(section, key, "\x01") == value,
                     "written value does not read back");
    }
  }

  for (const std::string& n : DirNames(WorkDir())) {
    VOK_FUZZ_CHECK(n == "p.VOK" || n == ".p.VOK.lock", "left behind: " + n);
  }
  return 0;
}
