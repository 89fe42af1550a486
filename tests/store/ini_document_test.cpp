// A file's bytes changed in memory: after every change the bytes are those the one-operation
// byte functions give applied in turn, and the reads those of a fresh parse of the bytes.
#include "store/ini_document.h"

#include "store/error.h"
#include "store/ini_file.h"
#include "store/ini_rules.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vok {
namespace {

struct Op {
  enum Kind { kWrite, kDelete, kErase } kind;
  std::string section, key, value;
};

Op W(std::string s, std::string k, std::string v) {
  return {Op::kWrite, std::move(s), std::move(k), std::move(v)};
}
Op D(std::string s, std::string k) {
  return {Op::kDelete, std::move(s), std::move(k), {}};
}
Op E(std::string s) {
  return {Op::kErase, std::move(s), {}, {}};
}

// Shows bytes with their line ends visible.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (const auto b = static_cast<unsigned char>(c); b < 0x20 || b >= 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
    } else {
      out += c;
    }
  }
  return out;
}

std::string Describe(const Op& op) {
  switch (op.kind) {
    case Op::kWrite:
      return "W(" + Visible(op.section) + "|" + Visible(op.key) + "|" + Visible(op.value) + ")";
    case Op::kDelete:
      return "D(" + Visible(op.section) + "|" + Visible(op.key) + ")";
    case Op::kErase:
      return "E(" + Visible(op.section) + ")";
  }
  return {};
}

// The reference: one operation at a time on a byte string. Returns what the document's
// operation should return (a write: whether it was accepted).
bool ApplyReference(std::string& bytes, const Op& op) {
  using namespace ini_rules;  // NOLINT(google-build-using-namespace)
  switch (op.kind) {
    case Op::kWrite:
      try {
        bytes = ApplyWrite(bytes, EncodeWrite(op.section, op.key, op.value));
      } catch (const Error&) {
        return false;
      }
      return true;
    case Op::kDelete: {
      const auto s = FoldedName(op.section);
      const auto k = FoldedName(op.key);
      if (!s || !k) return false;
      auto after = ApplyDelete(bytes, *s, *k);
      if (after) bytes = *std::move(after);
      return after.has_value();
    }
    case Op::kErase: {
      const auto s = FoldedName(op.section);
      if (!s) return false;
      auto after = ApplyErase(bytes, *s);
      if (after) bytes = *std::move(after);
      return after.has_value();
    }
  }
  return false;
}

bool ApplyDocument(IniDocument& doc, const Op& op) {
  switch (op.kind) {
    case Op::kWrite:
      try {
        doc.WriteString(op.section, op.key, op.value);
      } catch (const Error&) {
        return false;
      }
      return true;
    case Op::kDelete:
      return doc.DeleteKey(op.section, op.key);
    case Op::kErase:
      return doc.EraseSection(op.section);
  }
  return false;
}

// Every read of the document for the given names equals that of a fresh parse of bytes.
// The lines of some keys are those of all lines whose keys begin so: prefixes of lock keys in
// any case, of a name the key-list limit cuts short, and ones no key in the file can begin with.
const std::vector<std::string> kPrefixes = {"",  "x.pas@", "X.PAS@",   "k",
                                            "a", "y",      "\xC3\xA4", "\xE2\x86\x92"};

::testing::AssertionResult SameReads(const IniDocument& doc, const std::string& bytes,
                                     const std::vector<std::string>& sections,
                                     const std::vector<std::string>& keys,
                                     const std::vector<std::string>& prefixes = kPrefixes) {
  const IniSnapshot snap = IniSnapshot::Parse(bytes);
  for (const std::string& s : sections) {
    if (doc.ReadSection(s) != snap.ReadSection(s)) {
      return ::testing::AssertionFailure() << "ReadSection(" << s << ") differs";
    }
    if (doc.ReadAllKeys(s) != snap.ReadAllKeys(s)) {
      return ::testing::AssertionFailure() << "ReadAllKeys(" << s << ") differs";
    }
    if (doc.ReadSectionValues(s) != snap.ReadSectionValues(s)) {
      return ::testing::AssertionFailure() << "ReadSectionValues(" << s << ") differs";
    }
    for (const std::string& prefix : prefixes) {
      std::vector<std::string> want = snap.ReadSectionValues(s);
      std::erase_if(want, [&](const std::string& line) { return !line.starts_with(prefix); });
      if (doc.ReadSectionValuesWithPrefix(s, prefix) != want) {
        return ::testing::AssertionFailure()
               << "ReadSectionValuesWithPrefix(" << s << ", " << prefix << ") differs";
      }
    }
    for (const std::string& k : keys) {
      const std::string got = doc.ReadString(s, k, "<d>");
      const std::string want = snap.ReadString(s, k, "<d>");
      if (got != want) {
        return ::testing::AssertionFailure()
               << "ReadString(" << s << ", " << k << ") gives " << got << ", not " << want;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// --- The rules where the lists of a changed section can go wrong ----------------------------

struct Case {
  const char* name;
  std::string before;
  std::vector<Op> ops;
  std::string after;
};

TEST(IniDocument, DelicateSequences) {
  const Case cases[] = {
      {"a new key goes after the last remaining key line, before what followed deleted ones",
       "[A]\r\nx=1\r\ny=2\r\n; note\r\n\r\n[B]\r\nb=1\r\n",
       {D("A", "y"), W("A", "z", "3")},
       "[A]\r\nx=1\r\nz=3\r\n; note\r\n\r\n[B]\r\nb=1\r\n"},
      {"with every key line deleted a new key goes after the header",
       "[A]\r\nx=1\r\n\r\ny=2\r\n\r\n",
       {D("A", "y"), D("a", "X"), W("A", "z", "3"), W("A", "w", "4")},
       "[A]\r\nz=3\r\nw=4\r\n\r\n\r\n"},
      {"deleting the first of two keys makes the next one first",
       "[A]\r\nk=1\r\nx=0\r\nK=2\r\nk=3\r\n",
       {D("A", "k"), W("A", "k", "two"), D("A", "K"), D("A", "k"), W("A", "k", "new")},
       "[A]\r\nx=0\r\nk=new\r\n"},
      {"the first of two headers is the section; erasing removes both",
       "[A]\r\nx=1\r\n[B]\r\n[a]\r\ny=2\r\n",
       {W("a", "z", "3"), E("A"), W("A", "w", "4")},
       "[B]\r\n[A]\r\nw=4\r\n"},
      {"key lines before the first header are never changed",
       "k=1\r\n[A]\r\n",
       {W("A", "k", "2"), D("A", "k"), D("A", "k")},
       "k=1\r\n[A]\r\n"},
      {"a final key line without line end gets one before a new key",
       "[A]\r\nx=1",
       {W("A", "y", "2"), W("A", "z", "3")},
       "[A]\r\nx=1\r\ny=2\r\nz=3\r\n"},
      {"a final header without line end", "[A]", {W("A", "y", "2")}, "[A]\r\ny=2\r\n"},
      {"a final note without line end stays last until a new section follows",
       "[A]\r\nx=1\r\nnote",
       {W("A", "y", "2"), W("B", "b", "1")},
       "[A]\r\nx=1\r\ny=2\r\nnote\r\n[B]\r\nb=1\r\n"},
      {"no header at all", "note", {W("S", "k", "v")}, "note\r\n[S]\r\nk=v\r\n"},
      {"the final line deleted: nothing to close",
       "[A]\r\nx=1\r\ny=2",
       {D("A", "y"), W("B", "b", "1")},
       "[A]\r\nx=1\r\n[B]\r\nb=1\r\n"},
      {"the final section erased: nothing to close",
       "[A]\r\nx=1\r\n[B]\r\ny=2",
       {E("B"), W("C", "c", "1")},
       "[A]\r\nx=1\r\n[C]\r\nc=1\r\n"},
      {"the final line replaced",
       "[A]\r\nx=1",
       {W("A", "x", "2"), W("B", "b", "1")},
       "[A]\r\nx=2\r\n[B]\r\nb=1\r\n"},
      {"a lone CR meets a lone LF after a deletion: one CRLF line end",
       "[A]\r\nx=1\rk=2\r\n\n",
       {D("A", "k"), W("A", "z", "4")},
       "[A]\r\nx=1\r\nz=4\r\n"},
      {"a header ending in a lone CR meets a lone LF",
       "[A]\rk=2\n\n[B]\r\n",
       {D("A", "k"), W("A", "z", "4")},
       "[A]\r\nz=4\r\n[B]\r\n"},
      {"the key a=b writes a line of the key a",
       "[A]\r\na=1\r\n",
       {W("A", "a=b", "v"), W("A", "a=b", "w"), D("A", "a"), D("A", "a")},
       "[A]\r\na=b=w\r\n"},
      {"the key =b writes a line that is no key line",
       "[A]\r\nx=1\r\n",
       {W("A", "=b", "v"), W("A", "y", "2")},
       "[A]\r\nx=1\r\ny=2\r\n=b=v\r\n"},
      {"new sections in order; an erased new one comes back at the end",
       "",
       {W("A", "a", "1"), W("B", "b", "1"), E("a"), W("C", "c", "1"), W("A", "a", "2")},
       "[B]\r\nb=1\r\n[C]\r\nc=1\r\n[A]\r\na=2\r\n"},
      {"an unnamed header ends the section before it",
       "[A]\r\nx=1\r\n[]\r\ny=2\r\n",
       {W("A", "z", "3"), D("A", "y"), E("")},
       "[A]\r\nx=1\r\nz=3\r\n[]\r\ny=2\r\n"},
      {"LF lines keep their line ends; written lines get CRLF",
       "[A]\nx=1\ny=2\n",
       {W("A", "x", "3"), D("A", "y"), W("A", "w", "4")},
       "[A]\nx=3\r\nw=4\r\n"},
  };
  for (const Case& c : cases) {
    IniDocument doc(c.before);
    std::string reference = c.before;
    std::set<std::string> sections, keys;
    for (const Op& op : c.ops) {
      EXPECT_EQ(ApplyDocument(doc, op), ApplyReference(reference, op)) << c.name;
      sections.insert(op.section);
      keys.insert(op.key);
    }
    EXPECT_EQ(Visible(doc.Bytes()), Visible(c.after)) << c.name;
    EXPECT_EQ(Visible(reference), Visible(c.after)) << c.name;
    EXPECT_TRUE(
        SameReads(doc, c.after, {sections.begin(), sections.end()}, {keys.begin(), keys.end()}))
        << c.name;
  }
}

TEST(IniDocument, ChangedOnlyWhenBytesChange) {
  IniDocument doc(std::string("[A]\r\nx=1\r\n[B]\r\n"));
  doc.WriteString("a", "X", "1");  // the line it has
  EXPECT_FALSE(doc.DeleteKey("A", "missing"));
  EXPECT_FALSE(doc.DeleteKey("C", "x"));
  EXPECT_FALSE(doc.EraseSection("C"));
  EXPECT_FALSE(doc.Changed());
  EXPECT_TRUE(doc.EraseSection("B"));
  EXPECT_TRUE(doc.Changed());
  EXPECT_EQ(doc.Bytes(), "[A]\r\nx=1\r\n");

  IniDocument missing;
  EXPECT_EQ(missing.ReadString("A", "x", "<d>"), "<d>");
  EXPECT_EQ(missing.Bytes(), "");
  missing.WriteString("A", "x", "1");
  EXPECT_EQ(missing.Bytes(), "[A]\r\nx=1\r\n");
}

// A refused write gives IniFile's message and leaves the document as it was.
TEST(IniDocument, RefusesWhatIniFileRefuses) {
  struct Refused {
    const char* name;
    std::string section, key, value;
  };
  const Refused cases[] = {
      {"value outside Windows-1252", "A", "k", "a \xE2\x86\x92 b"},
      {"invalid UTF-8 in a key", "A", "k\xC3", "v"},
      {"line break in value", "A", "k", "a\r\n[LOCKS]\r\nx=y"},
      {"zero byte", "A", "k", std::string("a\0b", 3)},
      {"empty key", "A", "  ", "v"},
      {"empty section", "", "k", "v"},
      {"key line that reads as a header", "A", "[x", "y]"},
      {"key line that reads as a header with a comment", "A", "[x", "y] ;z"},
  };
  const std::string before = "[A]\r\nk=1";
  test::TempDir dir;
  for (const Refused& c : cases) {
    std::string fileMessage;
    test::WriteFile(dir / "t.ini", before);
    try {
      IniFile(dir / "t.ini").WriteString(c.section, c.key, c.value);
    } catch (const Error& e) {
      fileMessage = e.what();
    }
    ASSERT_FALSE(fileMessage.empty()) << c.name;
    IniDocument doc(before);
    doc.ReadString("A", "k", "");
    try {
      doc.WriteString(c.section, c.key, c.value);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), fileMessage) << c.name;
    }
    EXPECT_FALSE(doc.Changed()) << c.name;
    EXPECT_EQ(doc.Bytes(), before) << c.name;
  }
}

// The key list limit holds for a section split out and changed.
TEST(IniDocument, KeyListLimitAfterChanges) {
  std::string file = "[A]\r\n";
  for (int i = 0; i < 40; ++i) file += std::string(500, static_cast<char>('a' + i % 26)) + "=v\r\n";
  IniDocument doc(file);
  std::string reference = file;
  for (const Op& op : {D("A", std::string(500, 'a')), W("A", std::string(300, 'z') + "#", "w"),
                       W("A", "q", "1")}) {
    ApplyDocument(doc, op);
    ApplyReference(reference, op);
  }
  ASSERT_EQ(doc.Bytes(), reference);
  // Each letter begins the names of one run of keys, one of which the limit cuts short.
  std::vector<std::string> letters;
  for (char c = 'a'; c <= 'z'; ++c) letters.emplace_back(1, c);
  letters.push_back(std::string(300, 'z') + "#");
  EXPECT_TRUE(SameReads(doc, reference, {"A"}, {"q", std::string(500, 'b')}, letters));
  EXPECT_TRUE(SameReads(IniDocument(file), file, {"A"}, {}, letters)) << "unchanged";
}

// --- Random sequences against the one-operation reference ---------------------------------

class RandomCase {
 public:
  // Files of up to mostLines lines (long ones hold sections past the size a document walks).
  RandomCase(std::uint32_t seed, int mostLines) : rng_(seed), mostLines_(mostLines) {}

  std::string File() {
    static const char* const kLines[] = {
        "[A]", " [ a ] ", "[B]", "[LOCKS]", "[locks]", "[\xC4rger]", "[]", "[x", "k=1", " K = 2 ",
        "k='q' ", "x.pas@1.0=ann", "X.PAS@1.0=bob", "=9", "; note", "", "", "a=b=c",
        "\xE4=\"\xE9\"", "v= \" \" ", "[k=1]", "y=", "y=3", "b",
        // A lone CR that a deletion brings next to a lone LF.
        "y=3\rk=1\r\n\n", "[B]\rk=1\n\n"};
    static const char* const kEnds[] = {"\r\n", "\r\n", "\n", "\r"};
    std::string out;
    const int lines = Pick(mostLines_);
    for (int i = 0; i < lines; ++i) {
      out += kLines[Pick(std::size(kLines))];
      if (i + 1 < lines || Pick(3) != 0) out += kEnds[Pick(std::size(kEnds))];
    }
    return out;
  }

  Op NextOp() {
    static const char* const kSections[] = {
        "A", "a", " A ", "B", "LOCKS", "locks", "C", "\xC3\x84rger", "\xC3\xA4RGER", "", "k=1"};
    static const char* const kKeys[] = {"k",  "K",   "x.pas@1.0", "X.Pas@1.0", "y",  "a", "a=b",
                                        "=b", " k ", "\xC3\xA4",  "n",         "[x", "b"};
    static const char* const kValues[] = {"",   "v",        "\"q\"", " 'x' ",       "a b",
                                          "y]", "\xC3\xA9", "1",     "\xE2\x86\x92"};
    const int kind = Pick(10);
    if (kind < 6) {
      return W(kSections[Pick(std::size(kSections))], kKeys[Pick(std::size(kKeys))],
               kValues[Pick(std::size(kValues))]);
    }
    if (kind < 9) return D(kSections[Pick(std::size(kSections))], kKeys[Pick(std::size(kKeys))]);
    return E(kSections[Pick(std::size(kSections))]);
  }

  static std::vector<std::string> Sections() {
    return {"A", "B", "LOCKS", "C", "\xC3\x84rger", "k=1", "x"};
  }
  static std::vector<std::string> Keys() {
    return {"k", "x.pas@1.0", "y", "a", "a=b", "\xC3\xA4", "v", "n", "[x", "b"};
  }

 private:
  int Pick(std::size_t n) { return static_cast<int>(rng_() % n); }
  std::mt19937 rng_;
  int mostLines_;
};

TEST(IniDocument, RandomSequencesMatchTheReference) {
  constexpr std::uint32_t kSeeds = 1500;
  constexpr std::uint32_t kLongSeeds = 500;
  constexpr int kSteps = 40;
  for (std::uint32_t seed = 1; seed <= kSeeds + kLongSeeds; ++seed) {
    const int mostLines = seed <= kSeeds ? 14 : 60;
    RandomCase random(seed, mostLines);
    const std::string file = random.File();
    IniDocument doc(file);
    std::string reference = file;
    std::string log = "seed " + std::to_string(seed) + " (" + std::to_string(mostLines) +
                      " lines at most), file \"" + Visible(file) + "\":";
    bool failed = false;
    // The long files have every read compared at the end of their sequence only (each step's
    // bytes are compared all the same): read after every step, they cost minutes under the
    // sanitizers.
    const bool readEveryStep = mostLines == 14;
    for (int step = 0; step < kSteps && !failed; ++step) {
      const Op op = random.NextOp();
      log += " " + Describe(op);
      const bool docResult = ApplyDocument(doc, op);
      const bool refResult = ApplyReference(reference, op);
      if (docResult != refResult) {
        ADD_FAILURE() << "results differ after " << log;
        failed = true;
      } else if (doc.Bytes() != reference) {
        ADD_FAILURE() << "bytes differ after " << log << "\n  document:  " << Visible(doc.Bytes())
                      << "\n  reference: " << Visible(reference);
        failed = true;
      } else if (!readEveryStep && step + 1 < kSteps) {
        continue;
      } else if (auto same = SameReads(doc, reference, RandomCase::Sections(), RandomCase::Keys());
                 !same) {
        ADD_FAILURE() << same.message() << " after " << log;
        failed = true;
      }
    }
    if (failed) break;  // one sequence to read is enough
  }
}

// --- Big sections ------------------------------------------------------------------------

// Thousands of keys written into and deleted from one section, one new key in each of thousands
// of sections, and a few long lines: the same bytes as the reference, checked at the end (the
// reference rewrites the whole file per step, so this stays at a few thousand).
TEST(IniDocument, ManyChangesInBigSections) {
  std::string file = "[PROJECT]\r\nName=Big\r\n\r\n[LOCKS]\r\n";
  for (int i = 0; i < 300; ++i) file += "f" + std::to_string(i) + ".pas@1.0=ann\r\n";
  file += "\r\n";
  for (int i = 0; i < 300; ++i) file += "[f" + std::to_string(i) + ".pas]\r\n1.0=first\r\n";
  IniDocument doc(file);
  // A big section read or deleted from by key is indexed, not changed.
  EXPECT_EQ(doc.ReadString("locks", "F299.PAS@1.0", ""), "ann");
  EXPECT_EQ(doc.ReadString("LOCKS", "f300.pas@1.0", "<d>"), "<d>");
  EXPECT_FALSE(doc.DeleteKey("LOCKS", "f300.pas@1.0"));
  EXPECT_FALSE(doc.Changed());
  EXPECT_EQ(doc.Bytes(), file);
  std::string reference = file;
  std::vector<Op> ops;
  for (int i = 0; i < 1000; ++i) ops.push_back(W("LOCKS", "n" + std::to_string(i) + "@1", "bob"));
  for (int i = 0; i < 300; i += 2) ops.push_back(D("locks", "F" + std::to_string(i) + ".PAS@1.0"));
  for (int i = 999; i >= 0; i -= 3) ops.push_back(D("LOCKS", "n" + std::to_string(i) + "@1"));
  for (int i = 0; i < 600; ++i) ops.push_back(W("f" + std::to_string(i) + ".pas", "1.1", "next"));
  // Lines longer than the document keeps its written lines in, between short ones.
  ops.push_back(W("PROJECT", "Long", std::string(100000, 'x')));
  ops.push_back(W("f3.pas", "1.2", std::string(300, 'y')));
  ops.push_back(W("f4.pas", "1.2", "short"));
  ops.push_back(W("PROJECT", "Long", std::string(70000, 'z')));
  for (const Op& op : ops) {
    ApplyDocument(doc, op);
    ApplyReference(reference, op);
  }
  ASSERT_EQ(doc.Bytes(), reference);
  EXPECT_TRUE(SameReads(doc, reference, {"LOCKS", "f7.pas", "f450.pas"},
                        {"n998@1", "n999@1", "f1.pas@1.0", "1.1"}));
}

}  // namespace
}  // namespace vok
