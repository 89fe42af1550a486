#include "gui/fProject.h"

#include "gui/app_context.h"
#include "gui/archive_model.h"
#include "gui/directory_edit.h"
#include "gui/fActivity.h"
#include "gui/fCheckIn.h"
#include "gui/fCompare.h"
#include "gui/fMain.h"
#include "gui/fMemberArchive.h"
#include "gui/gui_context.h"
#include "gui/live_refresh.h"
#include "gui/notice_bar.h"
#include "gui/placement_store.h"
#include "gui/qt_prompts.h"
#include "gui/report_view.h"
#include "gui/status_badge.h"
#include "gui/work_dir_memory.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "project/archive_rows.h"
#include "project/compare_files.h"
#include "project/work_files.h"
#include "project/work_status.h"
#include "store/activity_journal.h"
#include "store/ini_document.h"
#include "store/ini_file.h"
#include "store/project_keys.h"
#include "store/settings_keys.h"

#include <QAction>
#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <thread>
#include <unordered_map>

namespace vokgui {

namespace {

constexpr int kTopPanelHeight = 48;
const char kArchivePanelWidthKey[] = "pnlArchive_Width";
const int kArchiveColumnWidths[] = {50, 50, 50, 50, 100, 50, 250};
constexpr int kWorkNumberWidth = 20;
// The archive list's designed columns, whose captions and widths the settings file keeps; the
// columns after them (the lock details) are not stored.
constexpr int kStoredArchiveColumns = 6;

// The caption and the edit of a top panel, at their designed places.
QLabel* PlaceLabel(QWidget* panel, const QString& text, int x, int y) {
  auto* label = new QLabel(text, panel);
  label->move(x, y);
  return label;
}

// The keys that edit a line of text: caret moves (with Shift selecting, with Ctrl by words),
// deleting, select all, undo and redo, and the clipboard.
bool IsEditingKey(const QKeyEvent* key) {
  for (QKeySequence::StandardKey standard :
       {QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Copy,
        QKeySequence::Cut, QKeySequence::Paste, QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord, QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord, QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord, QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine}) {
    if (key->matches(standard)) return true;
  }
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      return false;
  }
}

// Appends "/" to a non-empty text that lacks it.
QString WithSlash(const QString& text) {
  if (text.isEmpty() || text.endsWith(QLatin1Char('/'))) return text;
  return text + QLatin1Char('/');
}

}  // namespace

TfrmProject::TfrmProject(GuiContext& context, TfrmMain* main)
    : gui_(context), main_(main), prompts_(context.MakePrompts(this)) {
  setAttribute(Qt::WA_DeleteOnClose);

  // A name no other open window bears: frmProject, frmProject_1, ...
  std::vector<std::string> inUse;
  if (main_) {
    for (TfrmProject* other : main_->ProjectWindows()) {
      if (other != this && !other->isHidden()) inUse.push_back(S(other->ComponentName()));
    }
  }
  componentName_ = Q(vok::UniqueComponentName("frmProject", inUse));
  setObjectName(componentName_);
  placementSection_ = Q(vok::ProjectWindowSection(S(ApplicationTitle()), S(componentName_)));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pnlNotices = new NoticeBar(this);
  layout->addWidget(pnlNotices);
  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setHandleWidth(9);
  Splitter1->setOpaqueResize(true);
  Splitter1->setChildrenCollapsible(false);
  layout->addWidget(Splitter1);
  CreateArchiveHalf();
  CreateWorkHalf();
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->installEventFilter(this);
  CreateMenus();
  // Every control answers to its designed name (findChild, the accessibility tree).
  const std::pair<QObject*, const char*> controls[] = {
      {pnlNotices, "pnlNotices"},
      {Splitter1, "Splitter1"},
      {txtArchiveDir, "txtArchiveDir"},
      {txtProjDir, "txtProjDir"},
      {cboMask, "cboMask"},
      {Panel5, "Panel5"},
      {ArchiveModel, "ArchiveModel"},
      {WorkModel, "WorkModel"},
      {mnuCheckOut, "mnuCheckOut"},
      {mnuCopyOut, "mnuCopyOut"},
      {mnuUnlock, "mnuUnlock"},
      {mnuAddLabel, "mnuAddLabel"},
      {mnuArciveRefresh, "mnuArciveRefresh"},
      {mnuOpenMember, "mnuOpenMember"},
      {mnuCheckIn, "mnuCheckIn"},
      {mnuProjRefresh, "mnuProjRefresh"},
      {mnuView, "mnuView"},
      {mnuCompareWork, "mnuCompareWork"},
      {mnuComparePrevious, "mnuComparePrevious"},
      {mnuCompareArchive, "mnuCompareArchive"},
  };
  for (const auto& [control, name] : controls) control->setObjectName(QLatin1String(name));
  LoadMasks();
  setWindowIcon(ListImage(1));

  live_ = new LiveRefresh(this);
  connect(live_, &LiveRefresh::changed, this, [this] { RefreshKeepingView(false); });
  auto* refresh = new QAction(this);
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(refresh, &QAction::triggered, this, [this] { RefreshKeepingView(true); });
  addAction(refresh);

  if (main_) {
    main_->AddChild(this);
    AttachPlacement();
    GiveDefaultSize(gui_, qobject_cast<QMdiSubWindow*>(parentWidget()), placementSection_,
                    NewChildWindowSize(main_->MdiArea(), sizeHint()));
  }
}

void TfrmProject::ApplyArchiveWidth() {
  const int total = Splitter1->width() - Splitter1->handleWidth();
  if (total <= archiveWidth_) return;
  Splitter1->setSizes({archiveWidth_, total - archiveWidth_});
  archiveWidthApplied_ = true;
}

// One look at the work files on a thread of its own. The thread reads files only; what it found
// reaches the window as a queued call, which Qt drops when the window is gone first.
struct TfrmProject::StatusJob {
  std::atomic<bool> cancel{false};
  vok::IniSnapshot locks;
  vok::StatusRequest request;
  std::thread thread;

  void Stop() {
    cancel = true;
    if (thread.joinable()) thread.join();
  }
};

TfrmProject::~TfrmProject() {
  if (statusJob_) statusJob_->Stop();
}

QSize TfrmProject::sizeHint() const {
  return QSize(775, 554);
}

void TfrmProject::CreateArchiveHalf() {
  pnlArchive = new QWidget(Splitter1);
  pnlArchive->setObjectName(QStringLiteral("pnlArchive"));
  auto* archiveLayout = new QVBoxLayout(pnlArchive);
  archiveLayout->setContentsMargins(0, 0, 0, 0);
  archiveLayout->setSpacing(0);

  auto* Panel1 = new QWidget(pnlArchive);
  Panel1->setFixedHeight(kTopPanelHeight);
  PlaceLabel(Panel1, QStringLiteral("Archive dir"), 8, 4);
  txtArchiveDir = new QLineEdit(Panel1);
  txtArchiveDir->setReadOnly(true);
  txtArchiveDir->setFocusPolicy(Qt::ClickFocus);
  txtArchiveDir->setGeometry(8, 20, 217, 21);
  {
    QPalette palette = txtArchiveDir->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    txtArchiveDir->setPalette(palette);
  }
  connect(txtArchiveDir, &QLineEdit::textChanged, this, &TfrmProject::txtArchiveDirChange);
  // Beside the archive directory, in the room the panel leaves there.
  QLabel* showLabel = PlaceLabel(Panel1, tr("Sh&ow"), 232, 4);
  cboLockFilter = new QComboBox(Panel1);
  cboLockFilter->setObjectName(QStringLiteral("cboLockFilter"));
  cboLockFilter->addItems({tr("All files"), tr("Locked"), tr("My locks")});
  cboLockFilter->setGeometry(232, 20, 105, 21);
  cboLockFilter->setToolTip(tr("Which archived files the list shows"));
  showLabel->setBuddy(cboLockFilter);
  connect(cboLockFilter, &QComboBox::activated, this,
          [this] { Guarded(gui_, this, [this] { RefreshArchiveList(); }); });
  archiveLayout->addWidget(Panel1);

  lvArchiveFiles = new QTreeView(pnlArchive);
  lvArchiveFiles->setObjectName(QStringLiteral("lvArchiveFiles"));
  ArchiveModel = new ReportModel(ArchiveColumnCaptions(), this);
  lvArchiveFiles->setModel(ArchiveModel);
  SetupReportView(lvArchiveFiles, QAbstractItemView::ExtendedSelection);
  for (int column = 0; column < static_cast<int>(std::size(kArchiveColumnWidths)); ++column)
    lvArchiveFiles->setColumnWidth(column, kArchiveColumnWidths[column]);
  lvArchiveFiles->header()->setSectionsClickable(true);
  connect(lvArchiveFiles->header(), &QHeaderView::sectionClicked, this,
          &TfrmProject::lvArchiveFilesColumnClick);
  connect(lvArchiveFiles, &QTreeView::doubleClicked, this, [this] { mnuOpenMemberClick(); });
  // Enter on a row opens its history too, as the double click does.
  auto* openHistory = new QShortcut(QKeySequence(Qt::Key_Return), lvArchiveFiles);
  openHistory->setContext(Qt::WidgetShortcut);
  connect(openHistory, &QShortcut::activated, this, [this] { mnuOpenMemberClick(); });
  auto* openHistoryKeypad = new QShortcut(QKeySequence(Qt::Key_Enter), lvArchiveFiles);
  openHistoryKeypad->setContext(Qt::WidgetShortcut);
  connect(openHistoryKeypad, &QShortcut::activated, this, [this] { mnuOpenMemberClick(); });
  lvArchiveFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvArchiveFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    mnuArchiveFiles->popup(lvArchiveFiles->viewport()->mapToGlobal(pos));
  });
  archiveLayout->addWidget(lvArchiveFiles, 1);
}

void TfrmProject::CreateWorkHalf() {
  pnlProj = new QWidget(Splitter1);
  pnlProj->setObjectName(QStringLiteral("pnlProj"));
  auto* projLayout = new QVBoxLayout(pnlProj);
  projLayout->setContentsMargins(0, 0, 0, 0);
  projLayout->setSpacing(0);

  auto* Panel4 = new QWidget(pnlProj);
  Panel4->setFixedHeight(kTopPanelHeight);
  PlaceLabel(Panel4, QStringLiteral("Work dir"), 9, 4);
  txtProjDir = new DirectoryEdit(gui_, Panel4);
  txtProjDir->setGeometry(8, 20, 185, 21);
  txtProjDir->LineEdit()->installEventFilter(this);
  connect(txtProjDir, &DirectoryEdit::afterDialog, this, &TfrmProject::txtProjDirAfterDialog);
  PlaceLabel(Panel4, QStringLiteral("Mask"), 201, 4);
  cboMask = new QComboBox(Panel4);
  cboMask->setEditable(true);
  cboMask->setInsertPolicy(QComboBox::NoInsert);
  cboMask->setDuplicatesEnabled(true);
  // What is typed is the mask: no completion into a longer item of the list.
  cboMask->setCompleter(nullptr);
  cboMask->setGeometry(200, 20, 105, 21);
  cboMask->installEventFilter(this);
  if (cboMask->lineEdit()) cboMask->lineEdit()->installEventFilter(this);
  connect(cboMask, &QComboBox::activated, this, [this] { cboMaskClick(); });
  projLayout->addWidget(Panel4);

  // The work list lies over the caption "Select Work directory" and covers it once shown.
  auto* workArea = new QWidget(pnlProj);
  auto* grid = new QGridLayout(workArea);
  grid->setContentsMargins(0, 0, 0, 0);
  Panel5 = new QLabel(QStringLiteral("Select Work directory"), workArea);
  Panel5->setAlignment(Qt::AlignCenter);
  Panel5->setFrameShape(QFrame::StyledPanel);
  Panel5->setWordWrap(true);
  {
    QFont font = Panel5->font();
    font.setPixelSize(32);
    Panel5->setFont(font);
    QPalette palette = Panel5->palette();
    // Blue, readable on the window's ground of any palette.
    palette.setColor(QPalette::WindowText,
                     ReadableOn(QColor(0, 0, 255), palette.color(QPalette::Window)));
    Panel5->setPalette(palette);
  }
  lvProjFiles = new QTreeView(workArea);
  lvProjFiles->setObjectName(QStringLiteral("lvProjFiles"));
  WorkModel = new ReportModel(WorkColumnCaptions(), this);
  lvProjFiles->setModel(WorkModel);
  SetupReportView(lvProjFiles, QAbstractItemView::ExtendedSelection);
  lvProjFiles->setColumnWidth(0, kWorkNumberWidth);
  lvProjFiles->setColumnWidth(1, 50);
  lvProjFiles->setColumnWidth(2, 50);
  lvProjFiles->setColumnWidth(3, 160);
  lvProjFiles->hide();
  grid->addWidget(Panel5, 0, 0);
  grid->addWidget(lvProjFiles, 0, 0);
  projLayout->addWidget(workArea, 1);

  // The work menu opens over the whole work half: the list and the caption alike.
  pnlProj->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pnlProj, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { mnuProjFiles->popup(pnlProj->mapToGlobal(pos)); });
}

void TfrmProject::CreateMenus() {
  mnuArchiveFiles = new QMenu(this);
  mnuArchiveFiles->setObjectName(QStringLiteral("mnuArchiveFiles"));
  mnuCheckOut = mnuArchiveFiles->addAction(QStringLiteral("Check out"));
  mnuCopyOut = mnuArchiveFiles->addAction(QStringLiteral("Copy out"));
  mnuUnlock = mnuArchiveFiles->addAction(QStringLiteral("Unlock"));
  mnuAddLabel = mnuArchiveFiles->addAction(QStringLiteral("Add label..."));
  mnuArciveRefresh = mnuArchiveFiles->addAction(QStringLiteral("Refresh"));
  mnuOpenMember = mnuArchiveFiles->addAction(QStringLiteral("Open member archive..."));
  connect(mnuArchiveFiles, &QMenu::aboutToShow, this, &TfrmProject::mnuArchiveFilesPopup);
  connect(mnuCheckOut, &QAction::triggered, this, &TfrmProject::mnuCheckOutClick);
  connect(mnuCopyOut, &QAction::triggered, this, &TfrmProject::mnuCopyOutClick);
  connect(mnuUnlock, &QAction::triggered, this, &TfrmProject::mnuUnlockClick);
  connect(mnuAddLabel, &QAction::triggered, this, &TfrmProject::mnuAddLabelClick);
  connect(mnuArciveRefresh, &QAction::triggered, this, &TfrmProject::mnuArciveRefreshClick);
  connect(mnuOpenMember, &QAction::triggered, this, &TfrmProject::mnuOpenMemberClick);
  // What changed. The keys work where the lists have the focus; the member archive window adds
  // these items to its list too.
  mnuArchiveFiles->addSeparator();
  mnuView = mnuArchiveFiles->addAction(tr("View"));
  mnuView->setShortcut(QKeySequence(Qt::Key_F3));
  mnuCompareWork = mnuArchiveFiles->addAction(tr("Compare with work file"));
  mnuCompareWork->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  mnuComparePrevious = mnuArchiveFiles->addAction(tr("Compare with previous"));
  mnuComparePrevious->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  for (QAction* item : {mnuView, mnuCompareWork, mnuComparePrevious}) {
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  }
  lvArchiveFiles->addAction(mnuView);
  lvArchiveFiles->addAction(mnuCompareWork);
  connect(mnuView, &QAction::triggered, this, &TfrmProject::mnuViewClick);
  connect(mnuCompareWork, &QAction::triggered, this, &TfrmProject::mnuCompareWorkClick);
  connect(mnuComparePrevious, &QAction::triggered, this, &TfrmProject::mnuComparePreviousClick);
  // Who did what: the project's activity journal.
  mnuActivity = mnuArchiveFiles->addAction(tr("Activity..."));
  mnuActivity->setObjectName(QStringLiteral("mnuActivity"));
  connect(mnuActivity, &QAction::triggered, this, &TfrmProject::mnuActivityClick);
  // Asking the holder of a lock for it (the program's own item: after the designed ones).
  mnuRequest = mnuArchiveFiles->addAction(tr("Request lock..."));
  mnuRequest->setObjectName(QStringLiteral("mnuRequest"));
  connect(mnuRequest, &QAction::triggered, this, &TfrmProject::mnuRequestClick);
  // The popup disables what does not apply to its list; the keys check that for themselves.
  connect(mnuArchiveFiles, &QMenu::aboutToHide, this, [this] {
    for (QAction* item : {mnuView, mnuCompareWork, mnuComparePrevious}) {
      item->setEnabled(true);
      item->setVisible(true);
    }
  });

  mnuProjFiles = new QMenu(this);
  mnuProjFiles->setObjectName(QStringLiteral("mnuProjFiles"));
  mnuCheckIn = mnuProjFiles->addAction(QStringLiteral("Check in..."));
  mnuProjRefresh = mnuProjFiles->addAction(QStringLiteral("Refresh"));
  connect(mnuProjFiles, &QMenu::aboutToShow, this, &TfrmProject::mnuProjFilesPopup);
  connect(mnuCheckIn, &QAction::triggered, this, &TfrmProject::mnuCheckInClick);
  connect(mnuProjRefresh, &QAction::triggered, this, &TfrmProject::mnuProjRefreshClick);
  mnuProjFiles->addSeparator();
  mnuCompareArchive = mnuProjFiles->addAction(tr("Compare with archive"));
  mnuCompareArchive->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  mnuCompareArchive->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  lvProjFiles->addAction(mnuCompareArchive);
  connect(mnuCompareArchive, &QAction::triggered, this, &TfrmProject::mnuCompareArchiveClick);
  connect(mnuProjFiles, &QMenu::aboutToHide, this, [this] { mnuCompareArchive->setEnabled(true); });
  GiveAcceleratorLetters(mnuArchiveFiles);
  GiveAcceleratorLetters(mnuProjFiles);
}

// ---------------------------------------------------------------------------------------------
// Masks

void TfrmProject::LoadMasks() {
  const vok::MaskSettings masks = vok::LoadMasks(*gui_.OpenSettings());
  for (const std::string& item : masks.items) cboMask->addItem(Q(item));
  cboMask->setEditText(Q(masks.current));
}

QStringList TfrmProject::MaskItems() const {
  QStringList items;
  for (int i = 0; i < cboMask->count(); ++i) items << cboMask->itemText(i);
  return items;
}

bool TfrmProject::FormCloseQuery() {
  return Guarded(gui_, this, [&] {
    vok::MaskSettings masks;
    masks.current = S(cboMask->currentText());
    for (const QString& item : MaskItems()) masks.items.push_back(S(item));
    gui_.OpenSettings()->Update(
        [&](vok::IniDocument& settings) { vok::SaveMasks(settings, masks); });
  });
}

void TfrmProject::cboMaskKeyPress(QChar key) {
  if (key.unicode() != 13) return;
  const QString text = cboMask->currentText();
  std::vector<std::string> items;
  for (const QString& item : MaskItems()) items.push_back(S(item));
  if (vok::AddMaskItem(items, S(text))) {
    // The new item's sorted place: the one identical entry of the list.
    const auto at = std::find(items.begin(), items.end(), S(text));
    cboMask->insertItem(static_cast<int>(at - items.begin()), text);
    cboMask->setEditText(text);
  }
  cboMaskClick();
}

void TfrmProject::cboMaskClick() {
  // Another mask for the directory listed; a directory only typed into the field waits for
  // its confirmation. Before any directory is listed, the field's directory is listed: the
  // archive directory preset by the opening is then not the project's work directory to open
  // with next time (one typed into the field is).
  if (lvProjFiles->isHidden()) {
    ListWorkFiles(ProjDir(), txtProjDir->LineEdit()->isModified());
  } else {
    ListWorkFiles(listedDir_);
  }
}

// ---------------------------------------------------------------------------------------------
// Directories

void TfrmProject::SetProjectIni(std::unique_ptr<vok::IniFile> ini) {
  projectIni_ = std::move(ini);
}

void TfrmProject::SetArchiveDir(const QString& dir) {
  txtArchiveDir->setText(dir);
}

QString TfrmProject::ArchiveDir() const {
  return txtArchiveDir->text();
}

void TfrmProject::SetProjDir(const QString& dir) {
  txtProjDir->setText(dir);
}

QString TfrmProject::ProjDir() const {
  return txtProjDir->text();
}

bool TfrmProject::WorkDirEdited() const {
  return !listedDir_.isEmpty() && WithSlash(ProjDir()) != listedDir_;
}

void TfrmProject::ConfirmProjDir() {
  if (WithSlash(ProjDir()) == listedDir_) return;
  // Before a directory is listed the field shows the archive directory: Enter or Tab lists
  // nothing there unless something was typed.
  if (listedDir_.isEmpty() && !txtProjDir->LineEdit()->isModified()) return;
  txtProjDirExit();
  Guarded(gui_, this, [&] { RefreshWorkFiles(); });
}

bool TfrmProject::RequireListedWorkDir() {
  if (lvProjFiles->isHidden() || !WorkDirEdited()) return true;
  // The field may hold a stray keystroke as well as a directory meant: neither is written to
  // until the user says which.
  prompts_->ShowError(
      S(tr("The Work dir field reads %1, but the work list shows the files of %2: nothing was "
           "done. Press Enter in the field to list %1, or Escape there to go back to %2.")
            .arg(ProjDir(), listedDir_)));
  return false;
}

void TfrmProject::txtArchiveDirChange() {
  const QString text = txtArchiveDir->text();
  const QString withSlash = WithSlash(text);
  if (withSlash != text) txtArchiveDir->setText(withSlash);
}

void TfrmProject::txtProjDirExit() {
  const QString text = txtProjDir->text();
  const QString withSlash = WithSlash(text);
  if (withSlash == text) return;
  // Still typed by the user, with its "/".
  const bool typed = txtProjDir->LineEdit()->isModified();
  txtProjDir->setText(withSlash);
  txtProjDir->LineEdit()->setModified(typed);
}

void TfrmProject::txtProjDirAfterDialog(const QString& directory, bool accepted, bool* handled) {
  if (!accepted) return;
  presetListed_ = false;  // chosen, also when it is the directory listed already
  lvProjFiles->show();
  txtProjDir->setText(directory);
  txtProjDirExit();
  Guarded(gui_, this, [&] { RefreshWorkFiles(); });
  if (handled) *handled = true;
}

bool TfrmProject::eventFilter(QObject* watched, QEvent* event) {
  // The archive half keeps its width when the window grows; it gets it once the splitter is
  // wide enough to hold it.
  if (watched == Splitter1 && event->type() == QEvent::Resize && !archiveWidthApplied_) {
    ApplyArchiveWidth();
    return false;
  }
  if (txtProjDir && watched == txtProjDir->LineEdit()) {
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      txtProjDirExit();
    } else if (event->type() == QEvent::KeyPress) {
      // txtProjDirKeyDown: the field does nothing of its own on other keys (no shortcut, no
      // completion); typed characters enter the text. Tab keeps moving the focus between the
      // controls, and the editing keys (caret moves, deleting, selecting, undo, the clipboard)
      // work, so that a typo can be corrected.
      auto* key = static_cast<QKeyEvent*>(event);
      // Enter and Tab confirm an edited directory: it is listed. Escape takes the edit back.
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        ConfirmProjDir();
        return false;
      }
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        ConfirmProjDir();
        return true;
      }
      if (key->key() == Qt::Key_Escape && !key->modifiers()) {
        if (WorkDirEdited()) txtProjDir->setText(listedDir_);
        return true;
      }
      if (IsEditingKey(key)) return false;
      const QString text = key->text();
      const bool typed = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isPrint();
      }) && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
      if (typed) return false;
      return true;
    }
  }
  if (cboMask && (watched == cboMask || watched == cboMask->lineEdit()) &&
      event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Guarded(gui_, this, [&] { cboMaskKeyPress(QChar(13)); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// The lists

std::vector<ReportModel::Row> TfrmProject::ArchiveRowsNow() {
  const std::string dir = S(ArchiveDir());
  std::vector<vok::ArchiveRow> rows;
  if (projectIni_) {
    rows = vok::ReadArchiveRows(dir, *projectIni_);
  } else {
    rows = vok::ReadArchiveRows(dir);
  }
  std::vector<ReportModel::Row> modelRows;
  modelRows.reserve(rows.size());
  // The lock filter: rows with a lock, or with a lock of the current user's. The rows keep
  // their running numbers.
  const int filter = cboLockFilter ? cboLockFilter->currentIndex() : 0;
  if (filter > 0) {
    const std::string me = S(gui_.currentUser);
    std::erase_if(rows, [&](const vok::ArchiveRow& row) {
      return std::none_of(row.locks.begin(), row.locks.end(), [&](const vok::RowLock& lock) {
        return !lock.user.empty() && (filter == 1 || lock.user == me);
      });
    });
  }
  // The details of the locks shown, from the activity journal, read once from its end.
  const auto details = projectIni_
                           ? vok::ReadLockDetails(projectIni_->FileName(), vok::ShownLocks(rows))
                           : std::unordered_map<std::string, vok::LockDetail>();
  for (const vok::ArchiveRow& row : rows) {
    const vok::RowLock* shown = vok::ShownLock(row);
    const auto found = shown ? details.find(shown->key) : details.end();
    modelRows.push_back(ArchiveModelRow(row, found == details.end() ? nullptr : &found->second));
  }
  return modelRows;
}

std::vector<ReportModel::Row> TfrmProject::WorkRowsNow() {
  const std::vector<vok::DirEntry> listing = vok::Fs().ListDirectory(S(listedDir_));
  std::vector<vok::WorkRow> rows = vok::BuildWorkRows(listing, S(cboMask->currentText()));
  // The files the user checked out and deleted since: the status column says "missing" (as
  // `vok-cli status` does), whatever the mask.
  if (projectIni_) {
    std::vector<std::string> gone;
    try {
      gone = vok::GoneCheckedOutFiles(listing, projectIni_->Snapshot({vok::kLocksSection}),
                                      S(gui_.currentUser));
    } catch (const std::exception&) {
      // An unreadable project file shows no locks here; the commands report it when they run.
    }
    for (const std::string& name : gone) {
      vok::WorkRow row;
      row.number = static_cast<int>(rows.size()) + 1;
      row.fileName = name;
      rows.push_back(std::move(row));
    }
  }
  std::vector<ReportModel::Row> modelRows;
  modelRows.reserve(rows.size());
  for (const vok::WorkRow& row : rows) modelRows.push_back(WorkModelRow(row));
  return modelRows;
}

void TfrmProject::RefreshArchiveList() {
  std::vector<ReportModel::Row> modelRows = ArchiveRowsNow();
  lvArchiveFiles->setUpdatesEnabled(false);
  ArchiveModel->SetRows(std::move(modelRows));
  lvArchiveFiles->setUpdatesEnabled(true);
  FitArchiveColumns();
  sortedBy_.reset();
  UpdateWatchedPaths();
}

void TfrmProject::FitArchiveColumns() {
  FitNumberColumn(lvArchiveFiles, kArchiveColumnWidths[0]);
  FitColumnToContents(lvArchiveFiles, 1);
  FitColumnToContents(lvArchiveFiles, 5);
  FitColumnToContents(lvArchiveFiles, 6);
}

void TfrmProject::RefreshKeepingView(bool showErrors) {
  auto rebuild = [&] {
    std::vector<ReportModel::Row> archiveRows = ArchiveRowsNow();
    if (!ArchiveModel->SameRows(archiveRows) || sortedBy_) {
      const ViewState view = SaveViewState(lvArchiveFiles, 1);
      lvArchiveFiles->setUpdatesEnabled(false);
      ArchiveModel->SetRows(std::move(archiveRows));
      // This window's own sort, not the one clicked last in another window.
      if (sortedBy_) SortArchiveRows(*sortedBy_);
      FitArchiveColumns();
      RestoreViewState(lvArchiveFiles, 1, view);
      lvArchiveFiles->setUpdatesEnabled(true);
    }
    if (!lvProjFiles->isHidden()) {
      std::vector<ReportModel::Row> workRows = WorkRowsNow();
      if (!WorkModel->SameRows(workRows)) {
        const ViewState view = SaveViewState(lvProjFiles, 1);
        lvProjFiles->setUpdatesEnabled(false);
        WorkModel->SetRows(std::move(workRows));
        FitNumberColumn(lvProjFiles, kWorkNumberWidth);
        FitColumnToContents(lvProjFiles, 1);
        RestoreViewState(lvProjFiles, 1, view);
        lvProjFiles->setUpdatesEnabled(true);
        StartWorkStatus();
      } else {
        StartWorkStatus(true);  // a work file's content, or the archive, may have changed
      }
    }
    if (TfrmMemberArchive* member = main_ ? main_->MemberArchive() : nullptr) {
      if (member->MenuOwner() == this) member->Refill();
    }
    UpdateWatchedPaths();
  };
  if (showErrors) {
    Guarded(gui_, this, rebuild);
  } else {
    try {
      rebuild();
    } catch (const std::exception&) {
      // The lists stay as they were; the next command or F5 says what is wrong.
    }
  }
  ShowNotices(false);
}

void TfrmProject::UpdateWatchedPaths() {
  QStringList paths;
  if (projectIni_) {
    // The journal too: a request changes nothing else.
    paths << Q(projectIni_->FileName()) << Q(vok::ActivityPath(projectIni_->FileName()));
  }
  if (!ArchiveDir().isEmpty()) paths << ArchiveDir();
  if (!lvProjFiles->isHidden() && !listedDir_.isEmpty()) paths << listedDir_;
  live_->SetPaths(paths);
}

void TfrmProject::RefreshWorkFiles() {
  ListWorkFiles(ProjDir());
}

void TfrmProject::ListWorkFiles(const QString& dir, bool chosen) {
  const QString listed = WithSlash(dir);
  if (!chosen) {
    presetListed_ = true;
  } else if (listed != listedDir_) {
    presetListed_ = false;
  }
  listedDir_ = listed;
  if (ProjDir() != listedDir_) txtProjDir->setText(listedDir_);
  txtProjDir->LineEdit()->setModified(false);
  std::vector<ReportModel::Row> modelRows = WorkRowsNow();
  lvProjFiles->setUpdatesEnabled(false);
  WorkModel->SetRows(std::move(modelRows));
  FitNumberColumn(lvProjFiles, kWorkNumberWidth);
  FitColumnToContents(lvProjFiles, 1);
  lvProjFiles->setUpdatesEnabled(true);
  lvProjFiles->show();
  StartWorkStatus();
  UpdateWatchedPaths();
  // The directory listed is the one to open the project with next time (written only when it
  // changed: a refresh of the same directory writes nothing).
  const QFileInfo listedInfo(listedDir_);
  if (!presetListed_ && projectIni_ && listedInfo.isDir() &&
      listedInfo.absoluteFilePath() != rememberedWorkDir_) {
    rememberedWorkDir_ = listedInfo.absoluteFilePath();
    RememberWorkDir(gui_, Q(projectIni_->FileName()), WithSlash(rememberedWorkDir_));
  }
}

// ---------------------------------------------------------------------------------------------
// The status column

void TfrmProject::StartWorkStatus(bool keepBadges) {
  if (statusJob_) {
    statusJob_->Stop();
    statusJob_.reset();
  }
  const int generation = ++statusGeneration_;
  if (!keepBadges) statusByName_.clear();
  std::vector<std::string> names;
  for (int row = 0; row < WorkModel->rowCount(); ++row) {
    const std::string name = S(WorkModel->Text(row, 1));
    if (names.empty() || names.back() != name) names.push_back(name);
    if (!keepBadges) {
      WorkModel->SetBadge(row, 3, projectIni_ ? tr("Checking...") : QString(), QIcon(), QString());
    }
  }
  if (!keepBadges) WorkModel->BadgeColumnChanged(3);
  if (!projectIni_ || names.empty()) return;
  auto job = std::make_shared<StatusJob>();
  try {
    job->locks = projectIni_->Snapshot({vok::kLocksSection});
  } catch (const std::exception&) {
    // An unreadable project file shows no locks here; the commands report it when they run.
  }
  vok::StatusRequest& request = job->request;
  request.workDir = S(listedDir_);
  request.archiveDir = S(ArchiveDir());
  request.user = S(gui_.currentUser);
  request.project = &job->locks;
  request.names = std::move(names);
  StatusJob* raw = job.get();
  job->thread = std::thread([this, raw, generation] {
    vok::StatusCache cache(vok::StatusCacheDirectory(), raw->request.workDir,
                           raw->request.archiveDir);
    vok::StatusRequest ownRequest = raw->request;
    ownRequest.cache = &cache;
    ownRequest.progress = [raw](size_t, size_t) { return !raw->cancel; };
    auto statuses = std::make_shared<std::vector<vok::WorkStatus>>(vok::ReadWorkStatus(ownRequest));
    if (raw->cancel) return;
    QMetaObject::invokeMethod(
        this, [this, generation, statuses] { ApplyWorkStatus(generation, statuses); },
        Qt::QueuedConnection);
  });
  statusJob_ = std::move(job);
}

void TfrmProject::ApplyWorkStatus(int generation,
                                  std::shared_ptr<std::vector<vok::WorkStatus>> statuses) {
  if (generation != statusGeneration_) return;  // a later refresh is under way
  for (vok::WorkStatus& status : *statuses) {
    const std::string name = status.fileName;
    statusByName_[name] = std::make_shared<const vok::WorkStatus>(std::move(status));
  }
  for (int row = 0; row < WorkModel->rowCount(); ++row) {
    const auto found = statusByName_.find(S(WorkModel->Text(row, 1)));
    if (found == statusByName_.end()) continue;
    const vok::WorkStatus& status = *found->second;
    WorkModel->SetBadge(row, 3, StatusColumnText(status), StatusBadge(BadgeKindOf(status)),
                        StatusToolTip(status));
  }
  WorkModel->BadgeColumnChanged(3);
  FitColumnToContents(lvProjFiles, 3);
  lvProjFiles->setColumnWidth(3, lvProjFiles->columnWidth(3) + lvProjFiles->iconSize().width() + 6);
}

const vok::WorkStatus* TfrmProject::StatusOf(const QString& fileName) const {
  const auto found = statusByName_.find(S(fileName));
  return found == statusByName_.end() ? nullptr : found->second.get();
}

int TfrmProject::lvArchiveFilesCompare(const QString& a, const QString& b, bool ascending) {
  static const QCollator collator = [] {
    QCollator c{QLocale()};
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
  }();
  const int result = collator.compare(a, b);
  return ascending ? result : -result;
}

void TfrmProject::lvArchiveFilesColumnClick(int column) {
  gui_.archiveSort.column = column;
  gui_.archiveSort.ascending = !gui_.archiveSort.ascending;
  SortArchiveRows(gui_.archiveSort);
  sortedBy_ = gui_.archiveSort;
}

void TfrmProject::SortArchiveRows(const ArchiveSort& sort) {
  const int k = sort.column;
  const bool ascending = sort.ascending;
  ArchiveModel->SortRows([k, ascending](const ReportModel::Row& a, const ReportModel::Row& b) {
    return lvArchiveFilesCompare(ReportModel::DisplayText(a, k), ReportModel::DisplayText(b, k),
                                 ascending) < 0;
  });
}

void TfrmProject::mnuArchiveFilesPopup() {
  QTreeView* list = nullptr;
  QWidget* active = main_ ? main_->ActiveMdiChild() : nullptr;
  if (qobject_cast<TfrmProject*>(active)) {
    list = lvArchiveFiles;
  } else if (auto* member = qobject_cast<TfrmMemberArchive*>(active)) {
    list = member->lvMember;
  } else {
    prompts_->ShowPlain("ActiveMDIChildClass: Cant show popup");
    return;
  }
  const bool enabled = !lvProjFiles->isHidden() && !SelectedRows(list).isEmpty();
  for (QAction* item : {mnuCheckOut, mnuCopyOut, mnuUnlock, mnuAddLabel, mnuOpenMember})
    item->setEnabled(enabled);
  const bool selected = projectIni_ && !SelectedRows(list).isEmpty();
  const bool member = list != lvArchiveFiles;
  mnuView->setEnabled(selected);
  mnuCompareWork->setEnabled(selected && !lvProjFiles->isHidden());
  mnuComparePrevious->setVisible(member);
  mnuComparePrevious->setEnabled(member && selected);
  mnuActivity->setEnabled(projectIni_ != nullptr);
  // Only a lock held by somebody can be asked for.
  bool locked = false;
  for (int row : SelectedRows(list)) {
    const QString holder = list->model()->index(row, 3).data().toString();
    locked = locked || (!holder.isEmpty() && holder != gui_.currentUser);
  }
  mnuRequest->setEnabled(projectIni_ && locked);
}

void TfrmProject::mnuProjFilesPopup() {
  const bool listed = !lvProjFiles->isHidden();
  mnuCheckIn->setEnabled(listed && !SelectedRows(lvProjFiles).isEmpty());
  mnuProjRefresh->setEnabled(listed);
  mnuCompareArchive->setEnabled(projectIni_ && listed && !SelectedRows(lvProjFiles).isEmpty());
}

void TfrmProject::mnuArciveRefreshClick() {
  Guarded(gui_, this, [&] { RefreshArchiveViews(); });
}

void TfrmProject::mnuProjRefreshClick() {
  Guarded(gui_, this, [&] { RefreshWorkFiles(); });
}

// ---------------------------------------------------------------------------------------------
// Commands

class TfrmProject::CommandScope {
 public:
  CommandScope(TfrmProject* window, const QString& command) : window_(window) {
    window_->live_->Hold();
    window_->prompts_->BeginCommand(command);
  }
  ~CommandScope() {
    window_->prompts_->EndCommand();
    window_->live_->Release();
  }
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  TfrmProject* window_;
};

vok::ProjectContext TfrmProject::Context() {
  vok::ProjectContext context;
  context.archiveDir = S(ArchiveDir());
  // The directory listed, never one only typed into the field (see RequireListedWorkDir).
  context.workDir = S(lvProjFiles->isHidden() || listedDir_.isEmpty() ? ProjDir() : listedDir_);
  context.project = projectIni_.get();
  context.currentUser = S(gui_.currentUser);
  context.prompts = prompts_.get();
  auto settings = gui_.OpenSettings();
  context.askComment = settings->ReadString(vok::kSetupSection, kAskCheckOutReasonKey, "0") == "1";
  context.othersLocks = settings->ReadString(vok::kSetupSection, kConfirmUnlockKey, "0") == "1"
                            ? vok::ProjectContext::OthersLocks::Confirm
                            : vok::ProjectContext::OthersLocks::Remove;
  return context;
}

namespace {

// A notice as a sentence: "your ..." begins with a capital (names stay as they are).
std::string Sentence(std::string text) {
  if (text.starts_with("your ")) text[0] = 'Y';
  return text;
}

}  // namespace

void TfrmProject::ShowNotices(bool opening) {
  if (!projectIni_) return;
  const std::string user = S(gui_.currentUser);
  const vok::BreakNotices notices = vok::PendingBreakNotices(projectIni_->FileName(), user);
  QStringList bar;
  for (const auto* list : {&notices.texts, &notices.requested, &notices.freed}) {
    if (opening && list == &notices.texts) continue;  // a box each, below
    for (const std::string& text : *list) bar << Q(Sentence(text));
  }
  pnlNotices->Add(bar);
  vok::MarkNoticesShown(projectIni_->FileName(), user, notices);
  if (opening) {
    for (const std::string& text : notices.texts) prompts_->ShowInformation(Sentence(text));
  } else if (!bar.isEmpty()) {
    gui_.DesktopNotice(
        tr("Tellvane: %1").arg(QFileInfo(Q(projectIni_->FileName())).completeBaseName()),
        bar.join(QLatin1Char('\n')));
  }
}

void TfrmProject::mnuActivityClick() {
  if (!projectIni_) return;
  // The file of the one selected row of the list acted in (the archive list, or the member
  // window's, where every row is of its one file), if any, is the first filter.
  QTreeView* list = ActiveChildList(nullptr);
  if (!list) list = lvArchiveFiles;
  const QList<int> selected = SelectedRows(list);
  const bool oneFile = selected.size() == 1 || (list != lvArchiveFiles && !selected.isEmpty());
  const QString file =
      oneFile ? list->model()->index(selected.front(), 1).data().toString() : QString();
  auto* window = new TfrmActivity(projectIni_->FileName(), file, this);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
}

std::vector<std::pair<std::string, std::string>> TfrmProject::SelectedRevisions(
    const QTreeView* list) {
  std::vector<std::pair<std::string, std::string>> revisions;
  const QAbstractItemModel* model = list->model();
  for (int row : SelectedRows(list)) {
    revisions.emplace_back(S(model->index(row, 1).data().toString()),
                           S(model->index(row, 2).data().toString()));
  }
  return revisions;
}

QTreeView* TfrmProject::ActiveChildList(const char* what) {
  QWidget* active = main_ ? main_->ActiveMdiChild() : nullptr;
  if (qobject_cast<TfrmProject*>(active)) return lvArchiveFiles;
  if (auto* member = qobject_cast<TfrmMemberArchive*>(active);
      member && member->MenuOwner() == this)
    return member->lvMember;
  if (what) prompts_->ShowPlain(std::string("ActiveMDIChildClass: ") + what);
  return nullptr;
}

TfrmMemberArchive* TfrmProject::OwnMemberArchive() const {
  TfrmMemberArchive* member = main_ ? main_->MemberArchive() : nullptr;
  return member && member->MenuOwner() == this ? member : nullptr;
}

void TfrmProject::RefreshArchiveViews() {
  RefreshArchiveList();
  if (TfrmMemberArchive* member = OwnMemberArchive()) member->Refill();
}

void TfrmProject::mnuCheckInClick() {
  if (!projectIni_) return;
  CommandScope scope(this, QStringLiteral("Check in"));
  if (!RequireListedWorkDir()) return;
  TfrmCheckIn dialog(gui_, this);
  vok::CheckInDialogState state;
  const vok::ProjectContext context = Context();
  std::vector<std::string> paths;
  for (int row : SelectedRows(lvProjFiles))
    paths.push_back(context.workDir + S(WorkModel->Text(row, 1)));
  Guarded(gui_, this, [&] {
    vok::CheckInFiles(context, paths, dialog, state);
    RefreshArchiveList();
    RefreshWorkFiles();
  });
}

// "<archive dir><file>@<version>" of each revision.
static std::vector<std::string> RevisionTexts(
    const vok::ProjectContext& context,
    const std::vector<std::pair<std::string, std::string>>& revisions) {
  std::vector<std::string> texts;
  for (const auto& [file, version] : revisions) {
    texts.push_back(vok::RevisionText(context, file, version));
  }
  return texts;
}

void TfrmProject::mnuCheckOutClick() {
  QTreeView* list = ActiveChildList("Cant check out");
  if (!list || !projectIni_) return;
  const vok::ProjectContext context = Context();
  const auto texts = RevisionTexts(context, SelectedRevisions(list));
  CommandScope scope(this, QStringLiteral("Check out"));
  if (!RequireListedWorkDir()) return;
  // The rows stay selected and in view, also when a lock refused them: the user may retry,
  // open the history or ask who holds the lock.
  const ViewState view = SaveViewState(lvArchiveFiles, 1);
  Guarded(gui_, this, [&] {
    vok::CheckOutRevisions(context, texts);
    RefreshArchiveViews();
    RestoreViewState(lvArchiveFiles, 1, view);
    RefreshWorkFiles();
  });
}

// Copy out and Unlock act on the revisions selected in the window the user acts in: a revision
// chosen in the member archive window, not the archive list's row of its file.
void TfrmProject::mnuCopyOutClick() {
  QTreeView* list = ActiveChildList("Cant copy out");
  if (!list || !projectIni_) return;
  const vok::ProjectContext context = Context();
  const auto texts = RevisionTexts(context, SelectedRevisions(list));
  CommandScope scope(this, QStringLiteral("Copy out"));
  if (!RequireListedWorkDir()) return;
  Guarded(gui_, this, [&] {
    vok::CopyOutRevisions(context, texts);
    RefreshWorkFiles();
  });
}

void TfrmProject::mnuUnlockClick() {
  QTreeView* list = ActiveChildList("Cant unlock");
  if (!list || !projectIni_) return;
  const vok::ProjectContext context = Context();
  const auto texts = RevisionTexts(context, SelectedRevisions(list));
  CommandScope scope(this, QStringLiteral("Unlock"));
  Guarded(gui_, this, [&] {
    vok::UnlockRevisions(context, texts);
    RefreshArchiveViews();
  });
}

void TfrmProject::mnuRequestClick() {
  QTreeView* list = ActiveChildList("Cant request");
  if (!list || !projectIni_) return;
  vok::ProjectContext context = Context();
  context.askComment = true;
  std::vector<std::pair<std::string, std::string>> revisions = SelectedRevisions(list);
  if (list == lvArchiveFiles) {
    // A row shows the lock of an older version as "ann(1.0)": that is the lock asked for.
    const QList<int> rows = SelectedRows(list);
    for (size_t i = 0; i < revisions.size(); ++i) {
      const QString holder = list->model()->index(rows[static_cast<int>(i)], 3).data().toString();
      const qsizetype open = holder.lastIndexOf(QLatin1Char('('));
      if (open > 0 && holder.endsWith(QLatin1Char(')'))) {
        revisions[i].second = S(holder.mid(open + 1, holder.size() - open - 2));
      }
    }
  }
  const auto texts = RevisionTexts(context, revisions);
  CommandScope scope(this, tr("Request lock"));
  Guarded(gui_, this, [&] { vok::RequestLocks(context, texts); });
}

void TfrmProject::mnuAddLabelClick() {
  QTreeView* list = ActiveChildList("Cant add label");
  if (!list || !projectIni_) return;
  std::string label;
  if (!prompts_->InputText("Add label", "Enter a label to add to the file(s)",
                           static_cast<int>(vok::kMaxLabelLength), label))
    return;
  const vok::ProjectContext context = Context();
  const auto texts = RevisionTexts(context, SelectedRevisions(list));
  CommandScope scope(this, QStringLiteral("Add label"));
  Guarded(gui_, this, [&] {
    vok::AddRevisionLabels(context, texts, label);
    RefreshArchiveViews();
  });
}

void TfrmProject::mnuOpenMemberClick() {
  // The file of the first row selected where the user acts: in the member window, its own file
  // (read again).
  QTreeView* list = ActiveChildList(nullptr);
  if (!list) list = lvArchiveFiles;
  if (!main_) return;
  const QList<int> selected = SelectedRows(list);
  if (selected.isEmpty()) return;
  Guarded(gui_, this, [&] {
    TfrmMemberArchive* member = main_->MemberArchive();
    if (!member) member = TfrmMemberArchive::Create(main_);
    const QString fileName = list->model()->index(selected.first(), 1).data().toString();
    member->Fill(ArchiveDir(), fileName, projectIni_.get(), this);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(member->parentWidget())) {
      sub->show();
      sub->raise();
      main_->MdiArea()->setActiveSubWindow(sub);
    }
  });
}

// ---------------------------------------------------------------------------------------------
// What changed

namespace {

// Up to a handful of windows open at once without a question; more than kMostWindowsAtOnce is a
// slip of the selection, not a wish, and never opens.
constexpr int kWindowsWithoutAsking = 5;
constexpr int kMostWindowsAtOnce = 20;

// More items than a handful: true when the user wants their windows (the first
// kMostWindowsAtOnce of them, items cut to those); false (nothing to open) on No.
template <typename T>
bool KeepFirstWindows(std::vector<T>& items, vok::Prompts& prompts) {
  if (items.size() <= static_cast<size_t>(kWindowsWithoutAsking)) return true;
  const size_t selected = items.size();
  const size_t shown = std::min(selected, static_cast<size_t>(kMostWindowsAtOnce));
  const QString question =
      selected > shown ? TfrmProject::tr(
                             "Open the first %1 of the %2 selected files, each in a window of its "
                             "own?")
                             .arg(shown)
                             .arg(selected)
                       : TfrmProject::tr("Open %1 windows, one for each selected file?").arg(shown);
  if (!prompts.Confirm(S(question))) return false;
  items.resize(shown);
  return true;
}

}  // namespace

bool TfrmProject::ReadRevision(const std::string& fileName, const std::string& version,
                               std::string& bytes) {
  const vok::Status read = vok::ReadRevisionBytes(S(ArchiveDir()), fileName, version, bytes);
  if (!read.ok()) prompts_->ShowError(read.message());
  return read.ok();
}

void TfrmProject::ShowComparison(const std::string& oldName, const std::string& oldBytes,
                                 const std::string& newName, const std::string& newBytes,
                                 QTreeView* origin, const QString& note) {
  const std::string tool =
      gui_.OpenSettings()->ReadString(vok::kSetupSection, vok::kCompareToolKey, "");
  if (tool.empty()) {
    TfrmCompare* window =
        TfrmCompare::ShowComparison(main_, Q(oldName), oldBytes, Q(newName), newBytes);
    window->AddNote(note);
    window->SetOrigin(origin);
    return;
  }
  // The tool is outside input (a line of the settings file): it runs without a shell, its
  // arguments as a list, on read-only copies in a private directory, never on the work file or
  // the revision themselves.
  const std::string base = vok::ToolCopiesDirectory();
  vok::RemoveOldToolCopies(base, std::int64_t{24} * 3600 * 1000000000);
  std::string dir;
  std::vector<std::string> paths;
  if (const vok::Status made =
          vok::MakeToolCopies(base, oldName, oldBytes, newName, newBytes, dir, paths);
      !made.ok()) {
    prompts_->ShowError(
        S(tr("The copies for the compare tool could not be made in %1: %2")
              .arg(Q(base), Q(made.code() ? made.code().message() : made.message()))));
    return;
  }
  std::vector<std::string> arguments;
  long pid = 0;
  vok::Status started = vok::ToolArguments(tool, paths[0], paths[1], arguments);
  if (started.ok()) started = vok::StartProgram(arguments, pid);
  if (!started.ok()) {
    vok::RemoveToolCopies(dir);
    prompts_->ShowError(
        S(tr("%1 (the compare tool is set in File > Setup...)").arg(Q(started.message()))));
    return;
  }
  // The copies go when the tool has ended; the timer belongs to the application, so that a tool
  // still open when this window closes keeps its copies.
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(1000);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pid, dir] {
    if (!vok::ChildEnded(pid)) return;
    vok::RemoveToolCopies(dir);
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

void TfrmProject::mnuViewClick() {
  QTreeView* list = ActiveChildList("Cant view");
  if (!list || !projectIni_) return;
  auto revisions = SelectedRevisions(list);
  if (!KeepFirstWindows(revisions, *prompts_)) return;
  Guarded(gui_, this, [&] {
    for (const auto& [file, version] : revisions) {
      std::string bytes;
      if (!ReadRevision(file, version, bytes)) continue;
      TfrmCompare::ShowContent(main_, Q(file + "@" + version), bytes)->SetOrigin(list);
    }
  });
}

void TfrmProject::mnuCompareWorkClick() {
  QTreeView* list = ActiveChildList("Cant compare");
  if (!list || !projectIni_) return;
  if (lvProjFiles->isHidden()) {
    prompts_->ShowInformation(
        S(tr("Select a work directory first: the revision is compared "
             "with the work file of its name there")));
    return;
  }
  auto revisions = SelectedRevisions(list);
  if (!KeepFirstWindows(revisions, *prompts_)) return;
  const std::string workDir = S(listedDir_);
  Guarded(gui_, this, [&] {
    for (const auto& [file, version] : revisions) {
      std::string revision, work;
      if (!ReadRevision(file, version, revision)) continue;
      if (const vok::Status read = vok::ReadWorkFileBytes(workDir, file, work); !read.ok()) {
        prompts_->ShowError(
            read.code() == std::errc::no_such_file_or_directory
                ? S(tr("%1 is not in the work directory %2").arg(Q(file), Q(workDir)))
                : read.message());
        continue;
      }
      ShowComparison(file + "@" + version, revision, file, work, list);
    }
  });
}

void TfrmProject::mnuComparePreviousClick() {
  QWidget* active = main_ ? main_->ActiveMdiChild() : nullptr;
  auto* member = qobject_cast<TfrmMemberArchive*>(active);
  if (!member || !projectIni_) return;
  const QList<int> rows = SelectedRows(member->lvMember);
  if (rows.isEmpty()) return;
  const int row = rows.first();
  const ReportModel* model = member->MemberModel;
  const std::string file = S(model->Text(row, 1));
  const std::string version = S(model->Text(row, 2));
  Guarded(gui_, this, [&] {
    // The rows run from the newest to the oldest: the one below is the revision before.
    if (row + 1 >= model->rowCount()) {
      prompts_->ShowInformation(S(tr("%1 is the first revision of %2: there is none before it")
                                      .arg(Q(file + "@" + version), Q(file))));
      return;
    }
    const std::string previous = S(model->Text(row + 1, 2));
    std::string older, newer;
    if (!ReadRevision(file, previous, older) || !ReadRevision(file, version, newer)) return;
    ShowComparison(file + "@" + previous, older, file + "@" + version, newer, member->lvMember);
  });
}

void TfrmProject::mnuCompareArchiveClick() {
  if (!projectIni_ || lvProjFiles->isHidden()) return;
  std::vector<std::string> names;
  for (int row : SelectedRows(lvProjFiles)) {
    const std::string name = S(WorkModel->Text(row, 1));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  if (!KeepFirstWindows(names, *prompts_)) return;
  const std::string workDir = S(listedDir_);
  Guarded(gui_, this, [&] {
    const vok::IniSnapshot locks = projectIni_->Snapshot({vok::kLocksSection});
    for (const std::string& name : names) {
      // The work file's own revision where it is known (the version checked out, the revision
      // it equals), else the latest: what its status says it is based on.
      const vok::WorkStatus status =
          vok::ReadWorkFileStatus(workDir, S(ArchiveDir()), locks, S(gui_.currentUser), name);
      const std::string& base = status.baseVersion;
      if (base.empty()) {
        prompts_->ShowInformation(
            S(tr("%1 is not archived: there is no revision to compare it with").arg(Q(name))));
        continue;
      }
      std::string revision, work;
      if (!ReadRevision(name, base, revision)) continue;
      if (const vok::Status read = vok::ReadWorkFileBytes(workDir, name, work); !read.ok()) {
        prompts_->ShowError(
            read.code() == std::errc::no_such_file_or_directory
                ? S(tr("%1 is not in the work directory %2").arg(Q(name), Q(workDir)))
                : read.message());
        continue;
      }
      QString note;
      if (!status.myLock.empty() && base == status.myLock && base != status.latestVersion) {
        note = tr("%1 is compared with %2, the version you checked out; %3 is the latest")
                   .arg(Q(name), Q(base), Q(status.latestVersion));
      } else if (status.state == vok::WorkState::Unchanged && base == status.equalVersion &&
                 base != status.latestVersion) {
        note = tr("%1 is compared with %2, the revision it equals; %3 is the latest")
                   .arg(Q(name), Q(base), Q(status.latestVersion));
      }
      ShowComparison(name + "@" + base, revision, name, work, lvProjFiles, note);
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Placement and closing

void TfrmProject::AttachPlacement() {
  QWidget* window = parentWidget() ? parentWidget() : this;
  placement_ = new PlacementStore(gui_, window, placementSection_, Qt::WindowNoState);
  // The store may outlive this window (both belong to the sub-window).
  QPointer<TfrmProject> self(this);
  placement_->SetPropertyHooks(
      [self] {
        if (self) self->RestoreProperties();
      },
      [self] {
        if (self) self->SaveProperties();
      });
}

void TfrmProject::RestoreProperties() {
  auto settings = gui_.OpenSettings();
  bool ok = false;
  const int width =
      Q(settings->ReadString(S(placementSection_), kArchivePanelWidthKey, "")).toInt(&ok);
  if (ok && width >= 0) {
    archiveWidth_ = width;
    archiveWidthApplied_ = false;
    ApplyArchiveWidth();
  }
  const auto columns =
      vok::ReadColumns(*settings, vok::ColumnsSection(S(placementSection_)), StoredColumnsNow());
  for (int column = 0; column < static_cast<int>(columns.size()) && column < kStoredArchiveColumns;
       ++column) {
    const vok::ColumnProperties& properties = columns[static_cast<size_t>(column)];
    ArchiveModel->SetCaption(column, Q(properties.caption));
    if (properties.width >= 0) lvArchiveFiles->setColumnWidth(column, properties.width);
  }
}

std::vector<vok::ColumnProperties> TfrmProject::StoredColumnsNow() const {
  std::vector<vok::ColumnProperties> columns;
  for (int column = 0; column < kStoredArchiveColumns; ++column) {
    vok::ColumnProperties properties;
    properties.caption = S(ArchiveModel->headerData(column, Qt::Horizontal).toString());
    properties.width = lvArchiveFiles->columnWidth(column);
    columns.push_back(properties);
  }
  return columns;
}

void TfrmProject::SaveProperties() {
  const std::vector<vok::ColumnProperties> columns = StoredColumnsNow();
  // One transaction for all of them: one reading and one durable writing of the settings file.
  gui_.OpenSettings()->Update([&](vok::IniDocument& settings) {
    settings.WriteString(S(placementSection_), kArchivePanelWidthKey,
                         std::to_string(pnlArchive->width()));
    vok::WriteColumns(settings, vok::ColumnsSection(S(placementSection_)), columns);
  });
}

void TfrmProject::closeEvent(QCloseEvent* event) {
  // "&Exit" destroys the windows without asking them: the masks are not written.
  if ((main_ && main_->Exiting()) || FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace vokgui
