// Names and rules of the project file <project name>.VOK: its reserved sections and their keys,
// the skeleton a new project starts from, and how a revision key splits. Every other section
// is a file section, named by a file name, whose keys are the file's versions.
#pragma once

#include <optional>
#include <string_view>

namespace vok {

// The project file's extension; a new project file gets it in upper case, and a name is taken
// for a project file in any case.
inline constexpr char kProjectFileExtension[] = ".VOK";

inline constexpr char kProjectSection[] = "PROJECT";  // the project's own entries
inline constexpr char kProjectNameKey[] = "Name";     // PROJECT/Name: the project's name
// LOCKS: revision key = the user who checked the revision out (empty: no lock).
inline constexpr char kLocksSection[] = "LOCKS";
// LABELS: revision key = the revision's label (empty: no label).
inline constexpr char kLabelsSection[] = "LABELS";

// The 36-byte skeleton a new project file starts with, before its name: "[PROJECT]", "",
// "[LOCKS]", "", "[LABELS]", "", each ended with CRLF.
inline constexpr char kProjectSkeleton[] = "[PROJECT]\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n";

// Whether section is one of the three reserved sections, compared without regard to case as
// every section name is: a file of that name would share the section with its entries.
bool IsReservedSection(std::string_view section);

// A revision key "<file name>@<version>" split at its first "@": the file part before it, the
// version (which may hold further "@") after it. Either part may be empty; views into the key.
struct RevisionKeyParts {
  std::string_view file;
  std::string_view version;
};
// Nothing when key holds no "@". SplitRevisionName (store/revision.h) builds on it for a
// revision's path.
std::optional<RevisionKeyParts> SplitRevisionKey(std::string_view key);

}  // namespace vok
