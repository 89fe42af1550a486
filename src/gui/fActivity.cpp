/*
 * Shows the project's activity journal in a non-modal window. Reload reads the newest events into
 * events_, and ApplyFilters turns those that pass the file, user and since filters into
 * ReportModel rows and counts them in the status line. shownBegins_ runs parallel to the model's
 * rows and holds each shown event's journal offset, which is how Reload finds the current event
 * again. Reload runs on opening, when LiveRefresh reports the journal changed, and on F5; a filter
 * edit calls ApplyFilters alone.
 */
#include "gui/fActivity.h"

#include "gui/app_context.h"
#include "gui/live_refresh.h"
#include "gui/report_model.h"
#include "gui/report_view.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace vokgui {

namespace {

QStringList ActivityColumnCaptions() {
  return {TfrmActivity::tr("Time"),   TfrmActivity::tr("User"), TfrmActivity::tr("Host"),
          TfrmActivity::tr("What"),   TfrmActivity::tr("File"), TfrmActivity::tr("Version"),
          TfrmActivity::tr("Holder"), TfrmActivity::tr("Text")};
}

// One width per caption of ActivityColumnCaptions, in the same order; the constructor's loop reads
// all eight.
const int kActivityColumnWidths[] = {190, 70, 80, 70, 120, 60, 60, 300};

}  // namespace

TfrmActivity::TfrmActivity(const std::string& projectPath, const QString& fileFilter,
                           QWidget* parent)
    : QDialog(parent), projectPath_(projectPath) {
  setObjectName(QStringLiteral("frmActivity"));
  setWindowTitle(tr("Activity: %1").arg(Q(projectPath)));
  setWindowFlags(Qt::Window);
  setModal(false);

  auto* filters = new QHBoxLayout;
  const auto addFilter = [&](const QString& caption, const QString& objectName,
                             const QString& placeholder) {
    auto* label = new QLabel(caption, this);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(true);
    label->setBuddy(edit);
    filters->addWidget(label);
    filters->addWidget(edit, 1);
    // Each keystroke re-filters what has already been read; the journal is not read again.
    connect(edit, &QLineEdit::textChanged, this, [this] { ApplyFilters(); });
    return edit;
  };
  txtFile = addFilter(tr("&File"), QStringLiteral("txtFile"), tr("every file"));
  txtUser = addFilter(tr("&User"), QStringLiteral("txtUser"), tr("every user"));
  txtSince = addFilter(tr("&Since (UTC)"), QStringLiteral("txtSince"), tr("2026-12-13 08:00"));

  lvActivity = new QTreeView(this);
  lvActivity->setObjectName(QStringLiteral("lvActivity"));
  model_ = new ReportModel(ActivityColumnCaptions(), this);
  lvActivity->setModel(model_);
  SetupReportView(lvActivity, QAbstractItemView::ExtendedSelection);
  for (int column = 0; column < 8; ++column) {
    lvActivity->setColumnWidth(column, kActivityColumnWidths[column]);
  }
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(lvActivity, 1);
  layout->addWidget(lblStatus);
  resize(1000, 420);

  // The file filter is filled before the first Reload, so the first rows shown are already
  // filtered.
  txtFile->setText(fileFilter);
  Reload();

  auto* live = new LiveRefresh(this);
  live->SetPaths({Q(vok::ActivityPath(projectPath_))});
  connect(live, &LiveRefresh::changed, this, &TfrmActivity::Reload);
  auto* refresh = new QAction(this);
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  refresh->setShortcutContext(Qt::WindowShortcut);
  connect(refresh, &QAction::triggered, this, &TfrmActivity::Reload);
  addAction(refresh);
}

void TfrmActivity::Reload() {
  events_.clear();
  readTrouble_.clear();
  const vok::Status read =
      vok::ReadActivityBackward(projectPath_, [this](const vok::ActivityEvent& event) {
        if (!vok::IsCheckpoint(event.kind)) events_.push_back(event);
        return events_.size() < kMostEvents;
      });
  if (!read.ok()) {
    // A failed read keeps whatever events were gathered before it failed, and the status line says
    // why.
    readTrouble_ = tr("The activity journal cannot be read: %1").arg(Q(read.code().message()));
  } else if (events_.size() >= kMostEvents) {
    readTrouble_ = tr("Only the newest %1 events are shown.").arg(kMostEvents);
  }
  // The event in hand stays in hand, found again by where it begins in the journal (which only
  // grows): equal texts do not make two events one.
  const QModelIndex current = lvActivity->currentIndex();
  const std::optional<std::uint64_t> kept =
      current.isValid() ? std::optional(shownBegins_[static_cast<std::size_t>(current.row())])
                        : std::nullopt;
  ApplyFilters();
  if (kept) {
    const auto found = std::find(shownBegins_.begin(), shownBegins_.end(), *kept);
    // If the event no longer passes the filters, no row is made current.
    if (found != shownBegins_.end()) {
      lvActivity->setCurrentIndex(model_->index(static_cast<int>(found - shownBegins_.begin()), 0));
    }
  }
}

void TfrmActivity::ApplyFilters() {
  const QString file = txtFile->text().trimmed();
  const QString user = txtUser->text().trimmed();
  const QString sinceText = txtSince->text().trimmed();
  const std::optional<std::int64_t> since =
      sinceText.isEmpty() ? std::nullopt : vok::ParseSinceText(S(sinceText));
  // A time being typed filters nothing until it is one.
  txtSince->setStyleSheet(!sinceText.isEmpty() && !since ? QStringLiteral("color: red")
                                                         : QString());
  std::vector<ReportModel::Row> rows;
  shownBegins_.clear();
  for (const vok::ActivityEvent& event : events_) {
    // File and user match as case-insensitive substrings, so "rep" matches "Report.pas".
    if (!file.isEmpty() && !Q(event.file).contains(file, Qt::CaseInsensitive)) continue;
    if (!user.isEmpty() && !Q(event.user).contains(user, Qt::CaseInsensitive)) continue;
    // An event whose time does not parse counts as 0, so any positive since hides it.
    if (since && vok::ParseUtcTime(event.time).value_or(0) < *since) continue;
    ReportModel::Row row;
    row.texts = {
        QString(),     Q(event.user),    Q(event.host),   Q(vok::ActivityKindName(event.kind)),
        Q(event.file), Q(event.version), Q(event.holder), Q(event.text)};
    TimeCell(event.time, row, 0);  // in the user's zone, with how long ago
    // Breaks and broken locks are shown in red.
    row.colour =
        event.kind == vok::ActivityKind::Break || event.kind == vok::ActivityKind::BreakLock
            ? vok::RowColour::Red
            : vok::RowColour::Black;
    rows.push_back(std::move(row));
    // Pushed in step with rows, so shownBegins_[i] stays the offset of row i.
    shownBegins_.push_back(event.begin);
  }
  const std::size_t shown = rows.size();
  model_->SetRows(std::move(rows));
  FitColumnToContents(lvActivity, 0, kActivityColumnWidths[0]);  // the time, with how long ago
  // For example, 12 of 340 read events passing the filters give "12 of 340 events", followed by a
  // dash and any read trouble.
  QString status = tr("%1 of %2 events").arg(shown).arg(events_.size());
  if (!readTrouble_.isEmpty()) status += QStringLiteral(" \u2014 ") + readTrouble_;
  lblStatus->setText(status);
}

}  // namespace vokgui
