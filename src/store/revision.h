// Revision keys "<file name>@<version>", version order and version numbers.
#pragma once

#include "store/error.h"

#include <string>
#include <string_view>
#include <vector>

namespace vok {

class IniReader;

struct RevisionName {
  bool valid = false;
  std::string fileName;
  std::string version;
};

// Splits a revision key or a revision path at its first "@": the file name is the part before
// it less its directory part (everything up to and including the last "/"), the version
// everything after it (it may hold further "@" and even "/", which the commands refuse before
// they form a path). Valid when both parts are non-empty. Only "/" separates directories: a ":"
// is an ordinary character of a name. Callers that hold a directory text split only what
// follows it, so that an "@" in a directory name cannot split the text. Never fails.
RevisionName SplitRevisionName(std::string_view text);

// Version order: byte by byte as unsigned bytes of the texts as stored in the project file
// (Windows-1252), a proper prefix first. Negative when a comes first, 0 when equal, positive
// when a is later.
int CompareVersions(std::string_view a, std::string_view b);

// The greatest of versions in version order; the empty text for an empty list.
std::string LatestVersion(const std::vector<std::string>& versions);

// No next version can be proposed (ProposeNextVersion): a refusal, not a failure of a file, since
// the user can still give a version of their own. The detail names the greatest version.
class NoProposal : public Refusal {
 public:
  using Refusal::Refusal;
};

// The next version for a file whose section holds keys (file order). Empty text when there are
// no keys. Throws NoProposal("'<tail>' is not a valid integer value") when the part after the
// last "." of the greatest key is no whole 32-bit number.
std::string ProposeNextVersion(const std::vector<std::string>& keys);

// Removes trailing "0" characters ("1.10" -> "1.1", "100" -> "1", "0" -> "").
std::string StripTrailingZeros(std::string_view text);

// The same-number rule: the recorded version that `version` repeats ("1.10" repeats a described
// "1.1"), or the empty text when the entered version is accepted.
std::string FindSameVersionNumber(std::string_view version, const IniReader& project,
                                  std::string_view fileName);

// "Version <entered> is the same versionnumber as <recorded>".
std::string SameVersionMessage(std::string_view entered, std::string_view recorded);

// Converts text as the classic StrToInt does: optional leading blanks, optional sign, decimal
// digits or hexadecimal after "$", "x", "X", "0x", "0X"; nothing may follow; 32-bit range.
// Returns false when the text is no such number.
bool StrToInt32(std::string_view text, int& value);

}  // namespace vok
