// The commands that show what changed: diff and cat.
#include "cli/command.h"

#include "cli/locale_text.h"
#include "cli/text_table.h"
#include "platform/fs.h"
#include "project/compare_files.h"
#include "project/text_diff.h"
#include "project/work_status.h"
#include "store/project_keys.h"

namespace vokcli {

Command::Side Command::RevisionSide(const std::string& fileName, const std::string& version) {
  Side side;
  side.label = fileName + "@" + version;
  vok::ThrowIfFailed(vok::ReadRevisionBytes(archiveDir_, fileName, version, side.bytes));
  return side;
}

// The label is the bare name that WorkFileName returns, not the path. Diff relies on this when it
// uses the label as the file name to look up in the project and the archive.
Command::Side Command::WorkSide(const std::string& argument) {
  const std::string name = WorkFileName(argument);
  Side side;
  side.label = name;
  vok::ThrowIfFailed(vok::ReadWorkFileBytes(WorkDir(), name, side.bytes));
  return side;
}

// Only the name part is searched for '@'. An argument names a revision only when its last path
// component holds one, so an '@' in a directory name still means a work file.
Command::Side Command::ArgumentSide(const std::string& argument) {
  if (vok::NamePart(argument).find('@') == std::string::npos) return WorkSide(argument);
  const auto [fileName, version] = ResolveRevision(argument);
  return RevisionSide(fileName, version);
}

int Command::Diff() {
  OpenProject();
  Side oldSide, newSide;
  const std::vector<std::string>& a = cl_.arguments;
  if (a.size() == 2) {
    oldSide = ArgumentSide(a[0]);
    newSide = ArgumentSide(a[1]);
  } else if (vok::NamePart(a[0]).find('@') != std::string::npos) {
    // With one argument naming a revision, that revision is the old side. The new side is the work
    // file of the same name, taken from the part before the version.
    oldSide = ArgumentSide(a[0]);
    newSide = WorkSide(SplitTarget(a[0]).first);
  } else {
    // With one bare name, the work file is read first, so its label gives the name that the status
    // lookup below needs.
    newSide = WorkSide(a[0]);
    // The work file's own revision where it is known (the version the user checked out, the
    // one it equals), else the latest: what `status` says it is based on.
    const vok::IniSnapshot records = project_->Snapshot({vok::kLocksSection, newSide.label});
    const std::vector<std::string> only = {newSide.label};
    vok::StatusCache cache(vok::StatusCacheDirectory(), WorkDir(), archiveDir_, &only);
    const vok::WorkStatus status =
        vok::ReadWorkFileStatus(WorkDir(), archiveDir_, records, UserName(), newSide.label, &cache);
    const std::string& base = status.baseVersion;
    // An empty base means the archive records no revision of this file, so there is nothing to
    // compare with.
    if (base.empty()) {
      throw UsageError(Quote(newSide.label) + ": no revision of this file in the archive " +
                       archiveDir_);
    }
    // A non-empty reason means the base differs from what a reader would assume. The note names
    // both the base and the latest version, so the user knows which one the diff shows.
    if (const std::string reason = vok::BaseVersionReason(status); !reason.empty()) {
      prompts_.Note(newSide.label + " is compared with " + base + ", " + reason + "; " +
                    status.latestVersion + " is the latest");
    }
    oldSide = RevisionSide(newSide.label, base);
  }
  const vok::TextDiff diff =
      vok::CompareTexts(oldSide.bytes, newSide.bytes, static_cast<size_t>(cl_.contextLines));
  // As with diff, identical texts exit with success and differing ones with 1. The JSON branch
  // returns this same status.
  const int status = diff.identical ? kExitSuccess : 1;
  if (cl_.json) {
    std::ostringstream text;
    // The JSON diff is written without colour, and the names are left in UTF-8 rather than
    // converted for the console.
    vok::WriteUnified(text, diff, oldSide.label, newSide.label, false);
    JsonWriter json(jsonOut_);
    json.BeginObject();
    json.Member("old", oldSide.label);
    json.Member("new", newSide.label);
    json.MemberBool("identical", diff.identical);
    json.Member("diff", text.str());
    return EndJson(json, status);
  }
  // The lines are the files' bytes; only the names are the program's texts.
  const auto label = [&](const std::string& name) {
    const std::string printable = Printable(name);
    // Only the names are converted to the console's encoding, after Printable has been applied.
    // The diff lines pass through unchanged.
    return console_.text ? console_.text->FromUtf8(printable) : printable;
  };
  vok::WriteUnified(RawOut(), diff, label(oldSide.label), label(newSide.label), UseColour());
  return status;
}

int Command::Cat() {
  OpenProject();
  const auto [fileName, version] = ResolveRevision(cl_.arguments[0]);
  const Side side = RevisionSide(fileName, version);
  if (cl_.json) {
    JsonWriter json(jsonOut_);
    json.BeginObject();
    json.Member("file", fileName);
    json.Member("version", version);
    json.Member("size", static_cast<std::int64_t>(side.bytes.size()));
    // Bytes that are not UTF-8 become U+FFFD here: the bytes themselves come without --json.
    json.Member("content", side.bytes);
    return EndJson(json, kExitSuccess);
  }
  // Without --json the revision's bytes are written as they are, with no conversion or added
  // newline.
  RawOut().write(side.bytes.data(), static_cast<std::streamsize>(side.bytes.size()));
  return kExitSuccess;
}

}  // namespace vokcli
