/*
 * Builds, fills and finds the single list window that shows one archived file's revisions. Create
 * adds it to the main window's MDI area and gives it a placement store. Fill points it at a file
 * and a project file and records the project window whose archive menu and View/Compare keys it
 * borrows. Refill rereads the rows through RowsNow and rewrites the view only when they differ.
 * RowsNow joins the member rows read from the project file with check-in user and time from the
 * activity journal, matched by version. Refill does nothing until a Fill with a project has set
 * projectFile_.
 */
#include "gui/fMemberArchive.h"

#include "gui/app_context.h"
#include "gui/archive_model.h"
#include "gui/fMain.h"
#include "gui/fProject.h"
#include "gui/placement_store.h"
#include "gui/report_view.h"
#include "project/archive_rows.h"
#include "store/activity_journal.h"
#include "store/ini_file.h"

#include <QAction>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QShortcut>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace vokgui {

namespace {
// Designed pixel widths of the eight columns. The first is also the floor for the number column,
// and the last two are floors for the check-in columns in FitColumns.
const int kMemberColumnWidths[] = {25, 5, 50, 65, 300, 50, 90, 170};
}  // namespace

TfrmMemberArchive::TfrmMemberArchive(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmMemberArchive"));
  setWindowTitle(QStringLiteral("Member archive"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  lvMember = new QTreeView(this);
  lvMember->setObjectName(QStringLiteral("lvMember"));
  MemberModel = new ReportModel(MemberColumnCaptions(), this);
  MemberModel->setObjectName(QStringLiteral("MemberModel"));
  lvMember->setModel(MemberModel);
  SetupReportView(lvMember, QAbstractItemView::SingleSelection);
  // The bound 8 is the number of entries in kMemberColumnWidths, so the two must stay equal.
  for (int column = 0; column < 8; ++column)
    lvMember->setColumnWidth(column, kMemberColumnWidths[column]);
  lvMember->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvMember, &QWidget::customContextMenuRequested, this,
          &TfrmMemberArchive::ShowContextMenu);
  layout->addWidget(lvMember);
  // Escape closes the history, as it closes a compare or view window.
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  close->setContext(Qt::WidgetWithChildrenShortcut);
  // Inside an MDI frame, Escape closes the frame so it goes with the list. As a bare widget
  // (tests), the window closes itself and WA_DeleteOnClose then deletes it.
  connect(close, &QShortcut::activated, this, [this] {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
      sub->close();
    } else {
      this->close();
    }
  });
}

TfrmMemberArchive::~TfrmMemberArchive() = default;

QSize TfrmMemberArchive::sizeHint() const {
  return QSize(487, 323);
}

TfrmMemberArchive* TfrmMemberArchive::Create(TfrmMain* main) {
  auto* member = new TfrmMemberArchive();
  QMdiSubWindow* sub = main->AddChild(member);
  const QString section = QStringLiteral("frmMemberArchive");
  // When AddChild gives no sub-window, placement is stored for the member widget itself.
  member->placement_ = new PlacementStore(
      main->Context(), sub ? static_cast<QWidget*>(sub) : member, section, Qt::WindowNoState);
  // The default size is worked out from the MDI area with 600 x 300 as its base.
  GiveDefaultSize(main->Context(), sub, section,
                  NewChildWindowSize(main->MdiArea(), QSize(600, 300)));
  return member;
}

void TfrmMemberArchive::Fill(const QString& archiveDirText, const QString& fileName,
                             const vok::IniFile* project, TfrmProject* menuOwner) {
  MemberModel->Clear();
  menuOwner_ = menuOwner;
  // The keys of the owner's "View" and "Compare" items work in this list as in the archive list.
  for (QAction* action : lvMember->actions()) lvMember->removeAction(action);
  if (menuOwner) {
    lvMember->addActions(
        {menuOwner->mnuView, menuOwner->mnuCompareWork, menuOwner->mnuComparePrevious});
  }
  setWindowTitle(archiveDirText + fileName);
  fileName_ = fileName;
  // A null project leaves projectFile_ empty, so RowsNow yields no rows and later Refill calls
  // return at once.
  projectFile_ = project ? project->FileName() : std::string();
  MemberModel->SetRows(RowsNow());
  FitColumns();
}

void TfrmMemberArchive::FitColumns() {
  FitNumberColumn(lvMember, kMemberColumnWidths[0]);
  FitColumnToContents(lvMember, 4);
  FitColumnToContents(lvMember, 5);
  // Who checked in and when (with how long ago), no wider than the design gives them.
  for (const int column : {6, 7}) {
    FitColumnToContents(lvMember, column);
    lvMember->setColumnWidth(column,
                             std::max(lvMember->columnWidth(column), kMemberColumnWidths[column]));
  }
}

std::vector<ReportModel::Row> TfrmMemberArchive::RowsNow() const {
  std::vector<vok::MemberRow> rows;
  // The project file is opened anew on each call, so the rows reflect the file as it is now.
  if (!projectFile_.empty()) rows = vok::ReadMemberRows(S(fileName_), vok::IniFile(projectFile_));
  std::vector<ReportModel::Row> modelRows;
  modelRows.reserve(rows.size());
  // Who checked each revision in and when, where the activity journal knows it.
  std::unordered_map<std::string, vok::ActivityEvent> checkIns;
  if (!projectFile_.empty()) {
    std::vector<std::string> versions;
    for (const vok::MemberRow& row : rows) versions.push_back(row.version);
    // The journal is asked only about versions present in the rows. A row whose version it doesn't
    // return gets a row without user and time.
    checkIns = vok::ReadCheckIns(projectFile_, S(fileName_), versions);
  }
  for (const vok::MemberRow& row : rows) {
    const auto found = checkIns.find(row.version);
    modelRows.push_back(found == checkIns.end()
                            ? MemberModelRow(row)
                            : MemberModelRow(row, found->second.user, found->second.time));
  }
  return modelRows;
}

void TfrmMemberArchive::Refill() {
  if (projectFile_.empty()) return;
  std::vector<ReportModel::Row> rows = RowsNow();
  // Identical rows leave the model untouched, so the selection and scroll position are not
  // disturbed.
  if (MemberModel->SameRows(rows)) return;
  const ViewState view = SaveViewState(lvMember, 2);  // a revision is its version here
  // Drawing is paused between replacing the rows and restoring the selection and scroll state, so
  // the intermediate reset is not shown.
  lvMember->setUpdatesEnabled(false);
  MemberModel->SetRows(std::move(rows));
  FitColumns();
  RestoreViewState(lvMember, 2, view);
  lvMember->setUpdatesEnabled(true);
}

void TfrmMemberArchive::ShowContextMenu(const QPoint& position) {
  // menuOwner_ is a QPointer, so it turns null when that project window is destroyed, and the list
  // then has no context menu.
  if (!menuOwner_) return;
  menuOwner_->mnuArchiveFiles->popup(lvMember->viewport()->mapToGlobal(position));
}

TfrmMemberArchive* TfrmMain::MemberArchive() const {
  for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
    auto* member = qobject_cast<TfrmMemberArchive*>(sub->widget());
    // Hidden sub-windows are skipped, so a hidden member window counts as not open, and the first
    // visible one is returned.
    if (member && !sub->isHidden()) return member;
  }
  return nullptr;
}

}  // namespace vokgui
