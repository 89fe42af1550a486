#include "project/commands.h"

#include "platform/fs.h"
#include "project/prompts.h"
#include "store/codepage.h"
#include "store/ini_file.h"
#include "store/revision.h"
#include "store/text_compare.h"

#include <algorithm>
#include <string_view>

namespace vok {

const char kNoLocks[] = "No locks";
const char kInitialRevision[] = "Inital revison";

namespace {

constexpr std::string_view kLocks = "LOCKS";
constexpr std::string_view kLabels = "LABELS";
constexpr std::string_view kFirstVersion = "1.0";

bool HoldsControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool BeginsOrEndsWithBlank(std::string_view text) {
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The part of a row's text that names the revision. The archive directory text is left out: an
// "@" in the directory's own path must not cut the name.
std::string_view BareRevisionText(const ProjectContext& context, const std::string& revisionText) {
  const std::string& dir = context.archiveDir;
  if (!dir.empty() && revisionText.starts_with(dir)) {
    return std::string_view(revisionText).substr(dir.size());
  }
  return revisionText;
}

RevisionName SplitRevisionText(const ProjectContext& context, const std::string& revisionText) {
  return SplitRevisionName(BareRevisionText(context, revisionText));
}

// Why the revision of a row's text must not be copied (see RevisionPathRefusal). The version is
// everything after the first "@", so a version holding "/" is seen here whatever the split
// makes of it.
std::string CopyRefusal(const ProjectContext& context, const std::string& revisionText) {
  const std::string_view bare = BareRevisionText(context, revisionText);
  const size_t at = bare.find('@');
  if (at == std::string_view::npos) return {};
  const std::string fileName = NamePart(std::string(bare.substr(0, at)));
  const std::string version(bare.substr(at + 1));
  if (fileName.empty() || version.empty()) return {};
  return RevisionPathRefusal(fileName, version);
}

std::string RevisionKey(const RevisionName& revision) {
  return revision.fileName + "@" + revision.version;
}

std::string RevisionPath(const ProjectContext& context, const RevisionName& revision) {
  return context.archiveDir + RevisionKey(revision);
}

std::string WorkPath(const ProjectContext& context, const RevisionName& revision) {
  return context.workDir + revision.fileName;
}

// The versions of fileName's locks, in the order of LOCKS; kNoLocks alone when there is none.
std::vector<std::string> LockedVersions(const IniFile& project, const std::string& fileName,
                                        bool& none) {
  std::vector<std::string> versions;
  for (const std::string& line : project.ReadSectionValues(kLocks)) {
    const std::string key = line.substr(0, line.find('='));
    const size_t at = key.find('@');
    if (at == std::string::npos || key.compare(0, at, fileName) != 0) continue;
    versions.push_back(key.substr(at + 1));
  }
  none = versions.empty();
  if (none) versions.push_back(kNoLocks);
  return versions;
}

}  // namespace

std::string CheckInFileNameRefusal(const std::string& fileName) {
  const std::string start = "The file name " + Quoted(fileName) + " cannot be checked in: ";
  if (fileName.empty()) return "A file without a name cannot be checked in";
  if (fileName.find('@') != std::string::npos) return start + "it holds \"@\"";
  if (fileName.find('[') != std::string::npos || fileName.find(']') != std::string::npos) {
    return start + "it holds \"[\" or \"]\"";
  }
  if (fileName.find('=') != std::string::npos) return start + "it holds \"=\"";
  if (HoldsControlCharacter(fileName)) return start + "it holds a control character";
  if (BeginsOrEndsWithBlank(fileName)) return start + "it begins or ends with a blank";
  for (const char* reserved : {"PROJECT", "LOCKS", "LABELS"}) {
    if (SameTextIgnoreCase(fileName, reserved)) {
      return start + "it names the project file's own section " + reserved;
    }
  }
  if (!Utf8ToCp1252(fileName)) return NotRepresentableMessage(fileName);
  return {};
}

std::string CheckInVersionRefusal(const std::string& version) {
  const std::string start = "The version " + Quoted(version) + " cannot be used: ";
  if (version.empty()) return "The version must not be empty";
  if (version.find_first_not_of('0') == std::string::npos) {
    return start + "it is made only of the digit 0";
  }
  if (version.find('/') != std::string::npos) return start + "it holds \"/\"";
  if (version.find('=') != std::string::npos) return start + "it holds \"=\"";
  if (HoldsControlCharacter(version)) return start + "it holds a control character";
  if (BeginsOrEndsWithBlank(version)) return start + "it begins or ends with a blank";
  if (!Utf8ToCp1252(version)) return NotRepresentableMessage(version);
  return {};
}

std::string CheckInDescriptionRefusal(const std::string& description) {
  if (description.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return "The description cannot be recorded: it holds a line break";
  }
  if (!Utf8ToCp1252(description)) return NotRepresentableMessage(description);
  return {};
}

std::string CheckInRefusal(const std::string& fileName, const std::string& version) {
  std::string refusal = CheckInFileNameRefusal(fileName);
  if (refusal.empty()) refusal = CheckInVersionRefusal(version);
  return refusal;
}

std::string RevisionPathRefusal(const std::string& fileName, const std::string& version) {
  const std::string start =
      "The revision " + Quoted(fileName + "@" + version) + " cannot be copied: ";
  if (fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos) {
    return start + "its file name would name a directory";
  }
  if (version.find('/') != std::string::npos) {
    return start + "its version holds \"/\" and would name a file outside the archive";
  }
  if (fileName.find('\0') != std::string::npos || version.find('\0') != std::string::npos) {
    return start + "it holds a zero byte";
  }
  return {};
}

std::string RevisionText(const ProjectContext& context, const std::string& fileName,
                         const std::string& version) {
  return context.archiveDir + fileName + "@" + version;
}

Outcome CheckOutRevision(const ProjectContext& context, const std::string& revisionText) {
  Prompts& prompts = *context.prompts;
  IniFile& project = *context.project;
  if (const std::string refusal = CopyRefusal(context, revisionText); !refusal.empty()) {
    prompts.ShowError(refusal);
    return Outcome::Refused;
  }
  const RevisionName revision = SplitRevisionText(context, revisionText);
  if (!revision.valid) return Outcome::Skipped;
  const std::string key = RevisionKey(revision);

  if (const std::string holder = project.ReadString(kLocks, key, ""); !holder.empty()) {
    prompts.ShowError("The file is locked by " + holder);
    return Outcome::Refused;
  }
  // Refuse a user name the project file cannot hold before the work file is replaced.
  if (!Utf8ToCp1252(context.currentUser)) {
    prompts.ShowError(NotRepresentableMessage(context.currentUser));
    return Outcome::Refused;
  }

  const std::string workPath = WorkPath(context, revision);
  if (Fs().FileExists(workPath) && !prompts.Confirm("Overwrite existing file?")) {
    return Outcome::Refused;
  }
  if (const std::error_code error = Fs().CopyFile(RevisionPath(context, revision), workPath)) {
    prompts.ShowError(error.message());
    return Outcome::Failed;
  }

  // The test and the write are one step for the project file: of two users checking out at
  // once, exactly one records the lock. The other keeps the read-only copy and is told who won.
  if (const std::string holder = project.WriteStringIfEmpty(kLocks, key, context.currentUser);
      !holder.empty()) {
    prompts.ShowError("The file is locked by " + holder);
    return Outcome::Refused;
  }
  project.UpdateFile();

  if (Fs().SetReadOnly(workPath, false)) prompts.ShowPlain("Cant make file writable");
  return Outcome::Done;
}

Outcome CopyOutRevision(const ProjectContext& context, const std::string& revisionText) {
  Prompts& prompts = *context.prompts;
  if (const std::string refusal = CopyRefusal(context, revisionText); !refusal.empty()) {
    prompts.ShowError(refusal);
    return Outcome::Refused;
  }
  const RevisionName revision = SplitRevisionText(context, revisionText);
  if (!revision.valid) return Outcome::Skipped;
  const std::string workPath = WorkPath(context, revision);
  if (const std::error_code error = Fs().CopyFile(RevisionPath(context, revision), workPath)) {
    prompts.ShowError(error.message());
    return Outcome::Failed;
  }
  if (Fs().SetReadOnly(workPath, true)) prompts.ShowPlain("Cant make file readonly");
  return Outcome::Done;
}

Outcome UnlockRevision(const ProjectContext& context, const std::string& revisionText) {
  const RevisionName revision = SplitRevisionText(context, revisionText);
  if (!revision.valid) return Outcome::Skipped;
  context.project->DeleteKey(kLocks, RevisionKey(revision));
  context.project->UpdateFile();
  return Outcome::Done;
}

Outcome AddRevisionLabel(const ProjectContext& context, const std::string& revisionText,
                         const std::string& label) {
  const RevisionName revision = SplitRevisionText(context, revisionText);
  if (!revision.valid) return Outcome::Skipped;
  context.project->WriteString(kLabels, RevisionKey(revision), label);
  context.project->UpdateFile();
  return Outcome::Done;
}

Outcome CheckInFile(const ProjectContext& context, const std::string& workPath,
                    CheckInDialog& dialog, CheckInDialogState& state) {
  Prompts& prompts = *context.prompts;
  IniFile& project = *context.project;
  const std::string fileName = NamePart(workPath);

  state.caption = workPath;
  if (const std::string refusal = CheckInFileNameRefusal(fileName); !refusal.empty()) {
    prompts.ShowError(refusal);
    return Outcome::Refused;
  }

  // The version proposal; a file without revisions starts at 1.0 with the standard text.
  const std::string proposal = ProposeNextVersion(project.ReadSection(fileName));
  if (proposal.empty()) {
    state.version = kFirstVersion;
    state.description = kInitialRevision;
  } else {
    state.version = proposal;
  }

  bool noLocks = false;
  state.locks = LockedVersions(project, fileName, noLocks);
  state.lockIndex = 0;
  state.locksEnabled = state.locks.size() > 1;

  // Ask until the entries can be recorded or the user gives up.
  bool refusedOnce = false;
  for (;;) {
    if (!dialog.Execute(state)) return refusedOnce ? Outcome::Refused : Outcome::Skipped;
    std::string refusal = CheckInVersionRefusal(state.version);
    if (refusal.empty()) refusal = CheckInDescriptionRefusal(state.description);
    if (refusal.empty()) {
      const std::string same = FindSameVersionNumber(state.version, project, fileName);
      if (!same.empty()) refusal = SameVersionMessage(state.version, same);
    }
    if (refusal.empty()) break;
    prompts.ShowError(refusal);
    refusedOnce = true;
  }
  const std::string version = state.version;
  const bool releaseLock =
      !noLocks && state.lockIndex >= 0 && static_cast<size_t>(state.lockIndex) < state.locks.size();
  const std::string lockKey =
      releaseLock ? fileName + "@" + state.locks[static_cast<size_t>(state.lockIndex)] : "";

  const std::string revisionPath = context.archiveDir + fileName + "@" + version;
  if (Fs().FileExists(revisionPath) && !prompts.Confirm("Overwrite existing archive version?")) {
    return Outcome::Refused;
  }
  if (const std::error_code error = Fs().CopyFile(workPath, revisionPath)) {
    prompts.ShowError(error.message());
    return Outcome::Failed;
  }

  project.WriteString(fileName, version, state.description);
  if (Fs().SetReadOnly(revisionPath, true)) prompts.ShowPlain("Cant make file readonly");
  if (releaseLock) project.DeleteKey(kLocks, lockKey);
  project.UpdateFile();

  if (state.keepWorkfile) {
    if (state.makeReadOnly && Fs().SetReadOnly(workPath, true)) {
      prompts.ShowPlain("Cant set workfile readonly");
    }
  } else {
    Fs().DeleteFile(workPath);
  }
  return Outcome::Done;
}

}  // namespace vok
