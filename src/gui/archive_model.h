// The rows and column captions of the archive, work-file and member archive lists, built from
// the project layer's rows for the report model (gui/report_model.h) that shows them.
#pragma once

#include "gui/report_model.h"
#include "project/archive_rows.h"
#include "project/work_files.h"
#include "store/activity_journal.h"

#include <QString>
#include <QStringList>

#include <string>

namespace vokgui {

// The columns the design gives the archive and member lists; the program's own follow them.
inline constexpr int kDesignedColumns = 6;

// The tip of an archive row: every lock of the file, one line each ("1.2 locked by bob"); empty
// without locks.
QString ArchiveLocksTip(const vok::ArchiveRow& row);

// Rows of the three lists, built from the project layer's rows.
// The archive row with its lock's details (LockDetailCell) in the column after the designed
// ones.
ReportModel::Row ArchiveModelRow(const vok::ArchiveRow& row,
                                 const vok::LockDetail* lockDetail = nullptr);
// Puts the lock details into a row's column, in the user's language: "since <time>, on <host>,
// reason: <comment>" (no reason part without a comment), the time in the user's zone with how
// long ago (kept up to date by the model), then "requested by ..." for open requests; empty
// when the journal knows nothing of the lock.
void LockDetailCell(const vok::LockDetail& detail, ReportModel::Row& row, int column);
ReportModel::Row WorkModelRow(const vok::WorkRow& row);
// The member row with who checked it in and when (empty when the journal does not know).
ReportModel::Row MemberModelRow(const vok::MemberRow& row, const std::string& checkedInBy = {},
                                const std::string& checkedInAt = {});

// Column captions as designed.
// The designed columns, then this program's own (translated): "Lock details" for the archive,
// "Checked in by" and "Checked in at" for the member archive.
QStringList
ArchiveColumnCaptions();  // "File", "File", "Version", "Locked by", "Description", "Label", ...
QStringList WorkColumnCaptions();    // "File", "File", "Attrib", "Status"
QStringList MemberColumnCaptions();  // "File", "FileName", "Version", "Locked by", ...

}  // namespace vokgui
