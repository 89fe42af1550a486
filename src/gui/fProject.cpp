#include "gui/fProject.h"

#include "gui/app_context.h"
#include "gui/archive_model.h"
#include "gui/directory_edit.h"
#include "gui/fCheckIn.h"
#include "gui/fMain.h"
#include "gui/fMemberArchive.h"
#include "gui/placement_store.h"
#include "gui/qt_prompts.h"
#include "gui/report_view.h"
#include "platform/fs.h"
#include "project/archive_rows.h"
#include "project/work_files.h"
#include "store/ini_document.h"
#include "store/ini_file.h"
#include "store/settings_keys.h"

#include <QAction>
#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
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
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace vokgui {

int TfrmProject::SortColumn = -1;
bool TfrmProject::SortAscending = false;

namespace {

constexpr int kTopPanelHeight = 48;
const char kArchivePanelWidthKey[] = "pnlArchive_Width";
const int kArchiveColumnWidths[] = {50, 50, 50, 50, 100, 50};

// The caption and the edit of a top panel, at their designed places.
QLabel* PlaceLabel(QWidget* panel, const QString& text, int x, int y) {
  auto* label = new QLabel(text, panel);
  label->move(x, y);
  return label;
}

// Appends "/" to a non-empty text that lacks it.
QString WithSlash(const QString& text) {
  if (text.isEmpty() || text.endsWith(QLatin1Char('/'))) return text;
  return text + QLatin1Char('/');
}

}  // namespace

TfrmProject::TfrmProject(TfrmMain* main)
    : main_(main), prompts_(std::make_unique<QtPrompts>(this)) {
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

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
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
  LoadMasks();
  setWindowIcon(ListImage(1));

  if (main_) {
    main_->AddChild(this);
    AttachPlacement();
    GiveDefaultSize(qobject_cast<QMdiSubWindow*>(parentWidget()), placementSection_,
                    NewChildWindowSize(main_->MdiArea(), sizeHint()));
  }
}

void TfrmProject::ApplyArchiveWidth() {
  const int total = Splitter1->width() - Splitter1->handleWidth();
  if (total <= archiveWidth_) return;
  Splitter1->setSizes({archiveWidth_, total - archiveWidth_});
  archiveWidthApplied_ = true;
}

TfrmProject::~TfrmProject() = default;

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
  archiveLayout->addWidget(Panel1);

  lvArchiveFiles = new QTreeView(pnlArchive);
  lvArchiveFiles->setObjectName(QStringLiteral("lvArchiveFiles"));
  ArchiveModel = new ReportModel(ArchiveColumnCaptions(), this);
  lvArchiveFiles->setModel(ArchiveModel);
  SetupReportView(lvArchiveFiles, QAbstractItemView::ExtendedSelection);
  for (int column = 0; column < 6; ++column)
    lvArchiveFiles->setColumnWidth(column, kArchiveColumnWidths[column]);
  lvArchiveFiles->header()->setSectionsClickable(true);
  connect(lvArchiveFiles->header(), &QHeaderView::sectionClicked, this,
          &TfrmProject::lvArchiveFilesColumnClick);
  connect(lvArchiveFiles, &QTreeView::doubleClicked, this, [this] { mnuOpenMemberClick(); });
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
  txtProjDir = new DirectoryEdit(Panel4);
  txtProjDir->setGeometry(8, 20, 185, 21);
  txtProjDir->LineEdit()->installEventFilter(this);
  connect(txtProjDir, &DirectoryEdit::afterDialog, this, &TfrmProject::txtProjDirAfterDialog);
  PlaceLabel(Panel4, QStringLiteral("Mask"), 201, 4);
  cboMask = new QComboBox(Panel4);
  cboMask->setEditable(true);
  cboMask->setInsertPolicy(QComboBox::NoInsert);
  cboMask->setDuplicatesEnabled(true);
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
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Panel5->setPalette(palette);
  }
  lvProjFiles = new QTreeView(workArea);
  lvProjFiles->setObjectName(QStringLiteral("lvProjFiles"));
  WorkModel = new ReportModel(WorkColumnCaptions(), this);
  lvProjFiles->setModel(WorkModel);
  SetupReportView(lvProjFiles, QAbstractItemView::ExtendedSelection);
  lvProjFiles->setColumnWidth(0, 20);
  lvProjFiles->setColumnWidth(1, 50);
  lvProjFiles->setColumnWidth(2, 50);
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

  mnuProjFiles = new QMenu(this);
  mnuProjFiles->setObjectName(QStringLiteral("mnuProjFiles"));
  mnuCheckIn = mnuProjFiles->addAction(QStringLiteral("Check in..."));
  mnuProjRefresh = mnuProjFiles->addAction(QStringLiteral("Refresh"));
  connect(mnuProjFiles, &QMenu::aboutToShow, this, &TfrmProject::mnuProjFilesPopup);
  connect(mnuCheckIn, &QAction::triggered, this, &TfrmProject::mnuCheckInClick);
  connect(mnuProjRefresh, &QAction::triggered, this, &TfrmProject::mnuProjRefreshClick);
}

// ---------------------------------------------------------------------------------------------
// Masks

void TfrmProject::LoadMasks() {
  const vok::MaskSettings masks = vok::LoadMasks(*OpenSettings());
  for (const std::string& item : masks.items) cboMask->addItem(Q(item));
  cboMask->setEditText(Q(masks.current));
}

QStringList TfrmProject::MaskItems() const {
  QStringList items;
  for (int i = 0; i < cboMask->count(); ++i) items << cboMask->itemText(i);
  return items;
}

bool TfrmProject::FormCloseQuery() {
  return Guarded(this, [&] {
    vok::MaskSettings masks;
    masks.current = S(cboMask->currentText());
    for (const QString& item : MaskItems()) masks.items.push_back(S(item));
    OpenSettings()->Update([&](vok::IniDocument& settings) { vok::SaveMasks(settings, masks); });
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
  RefreshWorkFiles();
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

void TfrmProject::txtArchiveDirChange() {
  const QString text = txtArchiveDir->text();
  const QString withSlash = WithSlash(text);
  if (withSlash != text) txtArchiveDir->setText(withSlash);
}

void TfrmProject::txtProjDirExit() {
  const QString text = txtProjDir->text();
  const QString withSlash = WithSlash(text);
  if (withSlash != text) txtProjDir->setText(withSlash);
}

void TfrmProject::txtProjDirAfterDialog(const QString& directory, bool accepted, bool* handled) {
  if (!accepted) return;
  lvProjFiles->show();
  txtProjDir->setText(directory);
  txtProjDirExit();
  Guarded(this, [&] { RefreshWorkFiles(); });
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
      // txtProjDirKeyDown: the field does nothing of its own on a key (no caret moves, no
      // deleting, no shortcut); typed characters still enter the text. Tab keeps moving the
      // focus between the controls.
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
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
      Guarded(this, [&] { cboMaskKeyPress(QChar(13)); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// The lists

void TfrmProject::RefreshArchiveList() {
  const std::string dir = S(ArchiveDir());
  std::vector<vok::ArchiveRow> rows;
  if (projectIni_) {
    rows = vok::ReadArchiveRows(dir, *projectIni_);
  } else {
    rows = vok::ReadArchiveRows(dir);
  }
  std::vector<ReportModel::Row> modelRows;
  modelRows.reserve(rows.size());
  for (const vok::ArchiveRow& row : rows) modelRows.push_back(ArchiveModelRow(row));
  lvArchiveFiles->setUpdatesEnabled(false);
  ArchiveModel->SetRows(std::move(modelRows));
  lvArchiveFiles->setUpdatesEnabled(true);
  FitColumnToContents(lvArchiveFiles, 1);
  FitColumnToContents(lvArchiveFiles, 5);
}

void TfrmProject::RefreshWorkFiles() {
  const std::vector<vok::WorkRow> rows = vok::ReadWorkRows(S(ProjDir()), S(cboMask->currentText()));
  std::vector<ReportModel::Row> modelRows;
  modelRows.reserve(rows.size());
  for (const vok::WorkRow& row : rows) modelRows.push_back(WorkModelRow(row));
  lvProjFiles->setUpdatesEnabled(false);
  WorkModel->SetRows(std::move(modelRows));
  FitColumnToContents(lvProjFiles, 1);
  lvProjFiles->setUpdatesEnabled(true);
  lvProjFiles->show();
}

int TfrmProject::lvArchiveFilesCompare(const QString& a, const QString& b) {
  static const QCollator collator = [] {
    QCollator c{QLocale()};
    c.setCaseSensitivity(Qt::CaseSensitive);
    return c;
  }();
  const int result = collator.compare(a, b);
  return SortAscending ? result : -result;
}

void TfrmProject::lvArchiveFilesColumnClick(int column) {
  SortColumn = column;
  SortAscending = !SortAscending;
  const int k = SortColumn;
  ArchiveModel->SortRows([k](const ReportModel::Row& a, const ReportModel::Row& b) {
    const QString& ta = k < a.texts.size() ? a.texts[k] : QString();
    const QString& tb = k < b.texts.size() ? b.texts[k] : QString();
    return lvArchiveFilesCompare(ta, tb) < 0;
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
}

void TfrmProject::mnuProjFilesPopup() {
  const bool listed = !lvProjFiles->isHidden();
  mnuCheckIn->setEnabled(listed && !SelectedRows(lvProjFiles).isEmpty());
  mnuProjRefresh->setEnabled(listed);
}

void TfrmProject::mnuArciveRefreshClick() {
  Guarded(this, [&] { RefreshArchiveList(); });
}

void TfrmProject::mnuProjRefreshClick() {
  Guarded(this, [&] { RefreshWorkFiles(); });
}

// ---------------------------------------------------------------------------------------------
// Commands

vok::ProjectContext TfrmProject::Context() {
  vok::ProjectContext context;
  context.archiveDir = S(ArchiveDir());
  context.workDir = S(ProjDir());
  context.project = projectIni_.get();
  context.currentUser = S(CurrentUser());
  context.prompts = prompts_.get();
  context.lockWait = lockWait_;
  return context;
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
  if (auto* member = qobject_cast<TfrmMemberArchive*>(active)) return member->lvMember;
  prompts_->ShowPlain(std::string("ActiveMDIChildClass: ") + what);
  return nullptr;
}

void TfrmProject::mnuCheckInClick() {
  if (!projectIni_) return;
  TfrmCheckIn dialog(this);
  vok::CheckInDialogState state;
  const vok::ProjectContext context = Context();
  std::vector<std::string> paths;
  for (int row : SelectedRows(lvProjFiles))
    paths.push_back(context.workDir + S(WorkModel->Text(row, 1)));
  Guarded(this, [&] {
    vok::CheckInFiles(context, paths, dialog, state);
    RefreshArchiveList();
    RefreshWorkFiles();
  });
  prompts_->EndProgress();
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
  Guarded(this, [&] {
    vok::CheckOutRevisions(context, texts);
    RefreshArchiveList();
    RefreshWorkFiles();
  });
  prompts_->EndProgress();
}

void TfrmProject::mnuCopyOutClick() {
  if (!projectIni_) return;
  const vok::ProjectContext context = Context();
  const auto texts = RevisionTexts(context, SelectedRevisions(lvArchiveFiles));
  Guarded(this, [&] {
    vok::CopyOutRevisions(context, texts);
    RefreshWorkFiles();
  });
  prompts_->EndProgress();
}

void TfrmProject::mnuUnlockClick() {
  if (!projectIni_) return;
  const vok::ProjectContext context = Context();
  const auto texts = RevisionTexts(context, SelectedRevisions(lvArchiveFiles));
  Guarded(this, [&] {
    vok::UnlockRevisions(context, texts);
    RefreshArchiveList();
  });
}

void TfrmProject::mnuAddLabelClick() {
  QTreeView* list = ActiveChildList("Cant add label");
  if (!list || !projectIni_) return;
  std::string label;
  if (!prompts_->InputText("Add label", "Enter a label to add to the file(s)", 255, label)) return;
  const vok::ProjectContext context = Context();
  const auto texts = RevisionTexts(context, SelectedRevisions(list));
  Guarded(this, [&] {
    vok::AddRevisionLabels(context, texts, label);
    RefreshArchiveList();
  });
}

void TfrmProject::mnuOpenMemberClick() {
  const QList<int> selected = SelectedRows(lvArchiveFiles);
  if (selected.isEmpty() || !main_) return;
  Guarded(this, [&] {
    TfrmMemberArchive* member = main_->MemberArchive();
    if (!member) member = TfrmMemberArchive::Create(main_);
    const QString fileName = ArchiveModel->Text(selected.first(), 1);
    member->Fill(ArchiveDir(), fileName, projectIni_.get(), this);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(member->parentWidget())) {
      sub->show();
      sub->raise();
      main_->MdiArea()->setActiveSubWindow(sub);
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Placement and closing

void TfrmProject::AttachPlacement() {
  QWidget* window = parentWidget() ? parentWidget() : this;
  placement_ = new PlacementStore(window, placementSection_, Qt::WindowNoState);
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
  auto settings = OpenSettings();
  bool ok = false;
  const int width =
      Q(settings->ReadString(S(placementSection_), kArchivePanelWidthKey, "")).toInt(&ok);
  if (ok && width >= 0) {
    archiveWidth_ = width;
    archiveWidthApplied_ = false;
    ApplyArchiveWidth();
  }
  std::vector<vok::ColumnProperties> design;
  for (int column = 0; column < 6; ++column) {
    vok::ColumnProperties properties;
    properties.caption = S(ArchiveModel->headerData(column, Qt::Horizontal).toString());
    properties.width = lvArchiveFiles->columnWidth(column);
    design.push_back(properties);
  }
  const auto columns =
      vok::ReadColumns(*settings, vok::ColumnsSection(S(placementSection_)), std::move(design));
  for (int column = 0; column < static_cast<int>(columns.size()) && column < 6; ++column) {
    const vok::ColumnProperties& properties = columns[static_cast<size_t>(column)];
    ArchiveModel->SetCaption(column, Q(properties.caption));
    if (properties.width >= 0) lvArchiveFiles->setColumnWidth(column, properties.width);
  }
}

void TfrmProject::SaveProperties() {
  std::vector<vok::ColumnProperties> columns;
  for (int column = 0; column < 6; ++column) {
    vok::ColumnProperties properties;
    properties.caption = S(ArchiveModel->headerData(column, Qt::Horizontal).toString());
    properties.width = lvArchiveFiles->columnWidth(column);
    columns.push_back(properties);
  }
  // One transaction for all of them: one reading and one durable writing of the settings file.
  OpenSettings()->Update([&](vok::IniDocument& settings) {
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
