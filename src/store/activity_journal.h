// The activity journal of a project: who did what, when, on which machine, and why.
//
// The journal is the file ".vok-activity.<project file name>" beside the project file
// (ActivityFileName). The project file's own format stays as it is; everything that it cannot
// hold (since when a lock is held, from which host, the comment of a check-out, who broke whose
// lock) lives here. The file only grows: every command appends its events with ONE write,
// under the project lock, after the project file's durable replacement, and syncs them before
// the lock is let go (ProjectTransaction::Commit).
//
// Byte layout: UTF-8 text, one event per line, ten fields separated by one TAB each, the line
// ended by LF:
//
//   1 TAB <time> TAB <user> TAB <host> TAB <what> TAB <file> TAB <version> TAB <holder> TAB
//   <text> TAB <crc>
//
//   1        the format of the line
//   time     UTC, ISO 8601 to the second: "2026-12-13T08:12:00Z"
//   user     the user name of the command (the name its locks carry)
//   host     the machine the command ran on (as in program file names)
//   what     create, checkin, checkout, copyout, unlock, break, label, request, break-lock;
//            or locks and requests (below)
//   file, version   the revision concerned (create: the project name and no version;
//            break-lock: the project file's name and no version)
//   holder   unlock and break: the user whose lock was removed; request: the user whose lock
//            is asked for; break-lock: the user of the project lock broken; empty otherwise
//   text     checkout: the comment given; break and unlock: the reason; checkin: the
//            description; label: the label; request: why the lock is wanted; break-lock: who
//            held the project lock (user, host, process, since when); may be empty
//   crc      CRC-32 (the zlib polynomial) of every byte of the line before the TAB that precedes
//            it, as 8 lower-case hexadecimal digits
//
// In the fields from user to text, "\" is written "\\", TAB "\t", LF "\n" and CR "\r", so no
// field holds a separator. A line is an event only when it is complete (ended by LF), has
// exactly ten fields, the format 1, a known what, a valid time and the right checksum; anything
// else (the torn last line of a writer that died, bytes a crash left as zeros, a line of a later
// format) is passed over, never taken for an event. An append to a file whose last byte is no LF
// begins with an LF, so the torn line stays alone and what follows it reads as it should.
//
// Readers read from the end in blocks and stop as soon as they know enough (lock details of a
// few locks read the newest part only). So that a lock checked out long ago does not send them
// back through a million lines, an append that crosses a multiple of kCheckpointBytes of the
// file ends with a "locks" line: a checkpoint, no event of a command, whose text lists every lock
// held after the append as "<file>@<version> TAB <user> TAB <offset>" triples joined by TABs,
// offset being where the lock's check-out line begins (locks the journal cannot explain are left
// out). A reader looking for lock details that meets a checkpoint reads the lines it names
// (testing each: a check-out of that revision by that user) and need go no further back.
// The "locks" line is followed by a "requests" line in the same way: the open requests for
// those locks as "<file>@<version> TAB <requester> TAB <offset>" triples, offset being where the
// request's line begins, so that a reader stopping at the checkpoint still knows who asked for
// a lock before it.
//
// The same append ends, after them (and also when it has no locks to name), with a "files"
// line: the index of the segment of the journal since the previous "files" line, so that the
// history of one file need not read the journal back to its first check-in. Its text, words
// joined by one blank each:
//
//   <begin> <previous> <hashes> <part> <part> ...
//
//   begin     where the segment begins: the end of the previous "files" line, or (at the first
//             one, in a journal that an older release began) a line start at most about
//             kCheckpointBytes before; what lies before the first index is not indexed
//   previous  where the previous "files" line begins, whose LF is the byte before begin; "-"
//             at the first one
//   hashes    how many bits of a filter each file name sets (1 to 32)
//   part      "<offset>:<filter>" for the lines that begin from offset (a line start) up to
//             the next part's offset, the last one up to the "files" line itself; the first
//             offset is begin. filter: a Bloom filter of the file names of the part's check-in
//             lines, 6 bits a character of "A-Za-z0-9+/" (bit i in character i / 6, as its
//             value's bit i % 6), m = 6 x its length bits; a name sets the bits
//             (h1 + j x h2) mod m for j below hashes, h1 and h2 being the low and high halves
//             (the high half with its lowest bit set) of the 64-bit FNV-1a hash of its bytes,
//             mixed by the finaliser of splitmix64. An empty filter holds no name; a part given
//             as "<offset>" alone may hold any.
//
// A filter only ever errs towards "may hold". A reader that hops from "files" line to "files"
// line believes one only when it is whole (its checksum), is a "files" line, and its offsets
// agree (each part inside the segment, in order, the previous line ending where the segment
// begins); anywhere else it reads the journal back plainly from where it stands.
//
// A request asks the holder of a lock to let it go; it blocks nothing, and holds as long as the
// lock it was made against (the same key, the same holder, not released since). Programs that
// know no "request" line pass it over, as every line of an unknown what.
//
// The journal is outside input: a reader takes nothing from it but the texts of the fields, and
// callers that print them filter control characters.
//
// Thread safety: none needed; processes are serialised by the project lock for appends, and
// readers never need it.
#pragma once

#include "platform/status.h"
#include "store/time_text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vok {

// Stale: a check-in the user let through although it was based on an older revision than the
// latest (its text says which revision it came from and which it leaves out); it follows the
// check-in's own event.
// Request: someone asks for a lock (holder: whose). BreakLock: the project lock (the lock file of
// a command in progress, not a revision's lock) was broken. Requests: the checkpoint of the open
// requests that follows a Locks checkpoint. Files: the index of the file names checked in.
enum class ActivityKind {
  Create,
  CheckIn,
  CheckOut,
  CopyOut,
  Unlock,
  Break,
  Label,
  Locks,
  Stale,
  Request,
  BreakLock,
  Requests,
  Files,
};

// "create", "checkin", "checkout", "copyout", "unlock", "break", "label", "locks", "stale",
// "request", "break-lock", "requests", "files".
const char* ActivityKindName(ActivityKind kind);
// Locks, Requests and Files: lines a reader finds its way by, no events of a command.
inline bool IsCheckpoint(ActivityKind kind) {
  return kind == ActivityKind::Locks || kind == ActivityKind::Requests ||
         kind == ActivityKind::Files;
}
std::optional<ActivityKind> ParseActivityKind(std::string_view name);

struct ActivityEvent {
  std::string time;  // "2026-12-13T08:12:00Z"
  std::string user;
  std::string host;
  ActivityKind kind = ActivityKind::CheckOut;
  std::string file;
  std::string version;
  std::string holder;  // unlock, break: whose lock was removed
  std::string text;    // comment, reason, description or label
  // Reading only: the offsets of the line's first byte and of the byte after its LF.
  std::uint64_t begin = 0;
  std::uint64_t end = 0;

  std::string Key() const { return file + "@" + version; }
};

// The line of an event, LF included (the text is cut to kMostTextBytes at a character's start).
std::string FormatActivityLine(const ActivityEvent& event);
// The event of a line given without its LF; nullopt for anything that is not a whole, intact
// event line.
std::optional<ActivityEvent> ParseActivityLine(std::string_view line);

inline constexpr std::size_t kMostTextBytes = 4000;
// A line longer than this is never an event (its bytes are passed over unread).
inline constexpr std::size_t kMostLineBytes = 1 << 20;
// How often (in bytes of journal) a checkpoint of the locks and an index of the files is written.
inline constexpr std::uint64_t kCheckpointBytes = 1 << 20;

// The journal beside the project file at projectPath.
std::string ActivityPath(const std::string& projectPath);

// Seconds since the epoch as "2026-12-13T08:12:00Z", and back; nullopt for a text that is no
// such time. ParseSinceText also takes a date alone ("2026-12-13": its midnight, UTC) and
// "2026-12-13 08:12" / "2026-12-13T08:12:00" (UTC).
std::string UtcTimeText(std::int64_t seconds);
std::optional<std::int64_t> ParseUtcTime(std::string_view text);
std::optional<std::int64_t> ParseSinceText(std::string_view text);
// The present as UtcTimeText.
std::string NowUtcText();

// Events formatted into their journal lines as they come, for one append: a command on a
// hundred thousand files then holds each event as its line (about 90 bytes), not as its fields
// (eight strings). The lines are kept in parts of about kPartBytes, so that they never stand
// twice in memory while they grow.
class ActivityLines {
 public:
  void Add(const ActivityEvent& event);
  bool empty() const { return size_ == 0; }
  // All the lines' bytes.
  std::size_t size() const { return size_; }
  // Appends every line to out, in the order added.
  void AppendTo(std::string& out) const;
  // The last event added (its time, user and host, which the checkpoints take). REQUIRES: !empty().
  const std::string& LastTime() const { return lastTime_; }
  const std::string& LastUser() const { return lastUser_; }
  const std::string& LastHost() const { return lastHost_; }

 private:
  static constexpr std::size_t kPartBytes = 1 << 20;
  std::vector<std::string> parts_;
  std::size_t size_ = 0;
  std::string lastTime_;
  std::string lastUser_;
  std::string lastHost_;
};

// Appends the events' lines to the journal of projectPath with one write, and syncs the file
// (and the directory when the journal was created). REQUIRES: the project lock is held, so no
// other writer appends meanwhile. The journal is never followed through a symbolic link and
// must be a regular file; a new one gets the archive directory's bits for a new writable file
// (ModeForNewFile), so that every user who may write the project may write the journal.
// On failure nothing is promised of the journal beyond what a reader tolerates (a torn line);
// the failure says "The activity journal <path> could not be written: <reason>".
//
// locksAfter, when given, are the locks (revision key, user) held once the change is made: an
// append that crosses a multiple of kCheckpointBytes then ends with their checkpoint. Such an
// append always ends with the "files" index; building it reads the journal back to the previous
// one (about kCheckpointBytes at most).
Status AppendActivity(const std::string& projectPath, const std::vector<ActivityEvent>& events,
                      const std::vector<std::pair<std::string, std::string>>* locksAfter = nullptr);
// The same for events formatted already.
Status AppendActivity(const std::string& projectPath, const ActivityLines& lines,
                      const std::vector<std::pair<std::string, std::string>>* locksAfter = nullptr);

// Calls each for every event of the journal, newest (last written) first, until each returns
// false or the start is reached. A missing journal is no error (no calls). An error (the journal
// cannot be read, is no regular file or a symbolic link) ends the calls and is returned as
// "The activity journal <path> cannot be read: <reason>".
//
// wanted, when given, sees each complete line first, as its bytes stand (before the checksum is
// tested or a field unescaped), and passes over the lines it returns false for: a reader that
// looks for a few files need not parse a million lines of others (see RawActivityField).
Status ReadActivityBackward(const std::string& projectPath,
                            const std::function<bool(const ActivityEvent&)>& each,
                            const std::function<bool(std::string_view line)>& wanted = {});

// Field index (0 the format, 1 the time, ... 5 the file, 9 the checksum) of a line as its bytes
// stand, still escaped; empty when the line has fewer fields.
std::string_view RawActivityField(std::string_view line, std::size_t index);

// An open request for a lock.
struct LockRequest {
  std::string user;  // who asks
  std::string host;
  std::string time;          // UtcTimeText of the request
  std::string reason;        // may be empty
  std::uint64_t offset = 0;  // where the request's line begins in the journal
};

// What the journal knows of one current lock.
struct LockDetail {
  bool known = false;        // a check-out of this revision by the lock's user was found
  std::string user;          // the lock's user (from the project file)
  std::string host;          // where it was checked out
  std::string since;         // UtcTimeText of the check-out
  std::string comment;       // the check-out's comment; may be empty
  std::uint64_t offset = 0;  // where the check-out's line begins in the journal
  // The open requests for this lock, newest first, one per requester (the newest). Also for a
  // lock the journal cannot otherwise explain.
  std::vector<LockRequest> requests;
};

// The details of the locks (revision key, user of the lock) from the journal of projectPath:
// for each, the latest check-out of that key by that user, unless an unlock, break or check-in
// of the key comes after it (then the lock stands without an explanation: it was recorded by
// something that wrote no journal); and the requests made against the lock since. Reads from
// the end and stops once every lock is decided.
// Every lock has an entry; error (optional) receives a read error (the details found before it
// stand).
std::unordered_map<std::string, LockDetail> ReadLockDetails(
    const std::string& projectPath, const std::vector<std::pair<std::string, std::string>>& locks,
    Status* error = nullptr);

// The latest check-in event of each of versions of fileName, by version; a version the journal
// does not know has none. Reads from the end and stops once every version is found; behind the
// newest "files" index, only the parts of the journal whose filter may hold fileName. A version
// whose revision file (beside the project file) is more than a day older than the journal's first
// event is not looked for: it was checked in before the journal began.
std::unordered_map<std::string, ActivityEvent> ReadCheckIns(
    const std::string& projectPath, const std::string& fileName,
    const std::vector<std::string>& versions, Status* error = nullptr);

// The revision that each of fileNames last came to user's work directory as, so far as the
// journal tells: the newest check-out, copy-out or check-in of the file by user, or the removal
// (unlock, break) of a lock of user's on it. A file the journal knows no such event of has no
// entry. Reads from the end and stops once every file is found.
std::unordered_map<std::string, std::string> ReadWorkBases(
    const std::string& projectPath, const std::string& user,
    const std::vector<std::string>& fileNames, Status* error = nullptr);
// "since 2026-12-13 09:12 (2 h ago), on ws1, reason: <comment>", the time in the user's zone
// (LocalTimeAndAgo against now); no reason part without a comment; empty for an unknown lock.
std::string DescribeLockDetail(const LockDetail& detail, std::int64_t now);
std::string DescribeLockDetail(const LockDetail& detail);  // against the clock
// "requested by bob (for the release), cy" ; empty without requests.
std::string DescribeLockRequests(const LockDetail& detail);
// The requesters' names joined by ", ".
std::string LockRequesters(const LockDetail& detail);

// The event that records a break of the project lock of projectPath by user: holderUser is the
// user the lock file named, holderDescription says who held it (DescribeHolder).
ActivityEvent ProjectLockBreakEvent(const std::string& projectPath, const std::string& user,
                                    const std::string& holderUser,
                                    const std::string& holderDescription);

// The notices not yet shown to user for this project, from the events newer than what was
// shown (the mark kept in the user's own settings directory, never in the shared archive),
// each list oldest first:
//  - texts: the break events whose holder is user, "your lock on X was removed by Y at T:
//    reason";
//  - requested: the requests for user's locks that still stand, "bob asks for your lock on X
//    at T: reason";
//  - freed: the locks user asked for (RememberLockRequest) that were let go since, "X, which
//    you asked for, is free: unlocked by Y at T" (or "its lock was removed by Y at T").
// MarkNoticesShown records that they were shown. A journal or notice file that cannot be read
// gives no notices.
struct BreakNotices {
  std::vector<std::string> texts;
  std::vector<std::string> requested;
  std::vector<std::string> freed;
  std::uint64_t mark = 0;  // the journal offset up to which notices were looked at
  // The remembered requests that freed answers (told once, then forgotten).
  std::vector<std::string> answered;

  bool empty() const { return texts.empty() && requested.empty() && freed.empty(); }
};
BreakNotices PendingBreakNotices(const std::string& projectPath, const std::string& user);
void MarkNoticesShown(const std::string& projectPath, const std::string& user, std::uint64_t mark);
// The same, and the answered requests are forgotten.
void MarkNoticesShown(const std::string& projectPath, const std::string& user,
                      const BreakNotices& notices);
// "your lock on a.pas@1.0 was removed by bob at 2026-12-13 09:12 (2 h ago): reason", the time
// in the user's zone.
std::string BreakNoticeText(const ActivityEvent& event, std::int64_t now);
// "bob asks for your lock on a.pas@1.0 at 2026-12-13 09:12 (2 h ago): reason", the time in the
// user's zone.
std::string RequestNoticeText(const ActivityEvent& event, std::int64_t now);

// Remembers, in user's own settings directory, that user asked for the lock of holder on key,
// the request journalled before the journal reached journalSize bytes: the first release of that
// lock after it becomes a "freed" notice.
void RememberLockRequest(const std::string& projectPath, const std::string& user,
                         const std::string& key, const std::string& holder,
                         std::uint64_t journalSize);

}  // namespace vok
