// The consistency check of a project ("vok-cli check"), and the repairs that are safe.
//
// What it looks at: the project file's records against the revision files, the project lock,
// what interrupted commands left in the archive and work directories, and permissions that
// would lock other members of a sharing group out. Repairs change only what cannot lose
// anything: they finish or undo interrupted work-file steps, remove temporary files and locks
// of processes that are gone, make recorded revisions read-only, remove locks on revisions that
// do not exist, and give group members back the access a shared directory promises (only for
// files of the user running the check). Everything else is reported and left.
#pragma once

#include <string>
#include <vector>

namespace vok {

struct ProjectContext;

struct CheckFinding {
  std::string kind;    // a stable word: see kinds below
  std::string path;    // the file concerned (or the directory)
  std::string detail;  // in the user's words
  bool repaired = false;
  bool repairable = false;  // a repair would change it (when not asked to repair)
  // Said for the user's information only: it leaves the project consistent (Clean) and no
  // repair touches it.
  bool note = false;
};

// kinds:
//  "recorded-without-file"  a version recorded in the project file without its revision file
//  "file-without-record"    a revision file whose version the project file does not record
//  "writable-revision"      a recorded revision file with a write bit (the list hides it)
//  "lock-without-revision"  a lock on a revision that has no file
//  "project-lock"           the project lock is held by a process that is gone, or by another
//                           host, or cannot be read
//  "leftover"               a temporary file, journal or old lock companion of an interrupted
//                           command
//  "interrupted"            work-file steps of an interrupted command (finished or undone)
//  "untrusted-journal"      a journal that recovery does not act on (another user's, one others
//                           may write, a link, one naming paths outside the project's
//                           directories or another project); the user's own is removed by a
//                           repair, another user's is left
//  "temp-directory"         a temporary directory .vok-tmp that the program does not use (a
//                           link, or another user's): never repaired
//  "permissions"            a file or directory that keeps other members of the group out
// and, as notes, from the activity journal (which no repair changes: it only ever grows):
//  "unexplained-lock"       a lock that the journal cannot explain: no check-out of it by its
//                           user after its last release (taken by a program or release that
//                           keeps no journal, or before the journal began)
//  "journal-without-revision"  events of the journal about a revision that no longer exists
//  "journal"                the journal cannot be read
struct CheckReport {
  std::vector<CheckFinding> findings;
  std::vector<std::string> failures;  // repairs that were tried and failed
  bool Clean() const;                 // nothing found but notes
  bool AllRepaired() const;           // everything found but notes was repaired
};

// Checks the project of context (archive and work directories, project file). With repair the
// safe repairs are made; a repair of the project file runs as one transaction under the project
// lock.
CheckReport CheckProject(const ProjectContext& context, bool repair);

}  // namespace vok
