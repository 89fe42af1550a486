/*
 * Runs the check-in dialog for one file at a time. Execute copies a CheckInDialogState into the
 * controls with Load, shows the dialog modally through the GuiContext, and writes the controls
 * back with Store, accepted or not, so the caller can carry choices on to the next file. The
 * version list names each lock's holder, warning in bold red when OK would release another user's
 * lock. While checked, "Keep lock" overrides the work-file and read-only boxes, keeping their
 * previous values in keepWorkfile_ and makeReadOnly_ so they can be restored.
 */
#include "gui/fCheckIn.h"

#include "gui/app_context.h"
#include "gui/gui_context.h"
#include "gui/qt_prompts.h"
#include "gui/report_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace vokgui {

TfrmCheckIn::TfrmCheckIn(GuiContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName(QStringLiteral("frmCheckIn"));
  setWindowTitle(QStringLiteral("Dialog"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(384, 179);
  KeepCentredOnScreen(this);  // centred on the screen, not over the main window
  setModal(true);

  auto* Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 281, 161);

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setGeometry(300, 8, 75, 25);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setGeometry(300, 38, 75, 25);
  CancelBtn->setAutoDefault(false);
  OKToAllBtn = new QPushButton(tr("OK to all"), this);
  OKToAllBtn->setObjectName(QStringLiteral("OKToAllBtn"));
  OKToAllBtn->setGeometry(300, 68, 75, 25);
  OKToAllBtn->setAutoDefault(false);
  // Load shows it only when more files follow.
  OKToAllBtn->hide();

  auto* Label3 = new QLabel(QStringLiteral("Checking version"), this);
  Label3->move(16, 16);
  cboVerNbList = new QComboBox(this);
  cboVerNbList->setEditable(false);
  cboVerNbList->setGeometry(16, 32, 89, 21);
  // Beside the list, in the room the design leaves there.
  lblLockHolder = new QLabel(this);
  lblLockHolder->setObjectName(QStringLiteral("lblLockHolder"));
  lblLockHolder->setGeometry(120, 14, 164, 40);
  lblLockHolder->setWordWrap(true);
  // The holder label follows the selected version.
  connect(cboVerNbList, &QComboBox::currentIndexChanged, this, &TfrmCheckIn::ShowLockHolder);

  auto* Label1 = new QLabel(QStringLiteral("Description"), this);
  Label1->move(16, 56);
  txtDesc = new QLineEdit(this);
  txtDesc->setGeometry(16, 72, 257, 21);

  auto* Label2 = new QLabel(QStringLiteral("Version"), this);
  Label2->move(16, 96);
  txtVerNb = new QLineEdit(this);
  txtVerNb->setGeometry(16, 112, 81, 21);

  chkWorkfile = new QCheckBox(QStringLiteral("Keep workfile"), this);
  chkWorkfile->move(16, 144);
  chkWorkfile->setChecked(true);
  chkReadOnly = new QCheckBox(QStringLiteral("Make readonly"), this);
  chkReadOnly->move(168, 144);
  chkReadOnly->setChecked(true);
  // In the room the design leaves under the buttons, on the row of the two boxes it changes.
  chkKeepLock = new QCheckBox(tr("Keep &lock"), this);
  chkKeepLock->setObjectName(QStringLiteral("chkKeepLock"));
  chkKeepLock->move(300, 144);
  chkKeepLock->setToolTip(
      tr("Check in and keep working: your lock moves to the new revision, and the work file "
         "stays writable."));

  // Tab order as designed; the box of this program's own last.
  setTabOrder(OKBtn, CancelBtn);
  setTabOrder(CancelBtn, OKToAllBtn);
  setTabOrder(OKToAllBtn, txtDesc);
  setTabOrder(txtDesc, txtVerNb);
  setTabOrder(txtVerNb, chkWorkfile);
  setTabOrder(chkWorkfile, cboVerNbList);
  setTabOrder(cboVerNbList, chkReadOnly);
  setTabOrder(chkReadOnly, chkKeepLock);

  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(OKToAllBtn, &QPushButton::clicked, this, [this] {
    okToAll_ = true;
    accept();
  });
  connect(chkWorkfile, &QCheckBox::clicked, this, &TfrmCheckIn::chkWorkfileClick);
  connect(chkKeepLock, &QCheckBox::clicked, this, &TfrmCheckIn::chkKeepLockClick);
}

TfrmCheckIn::~TfrmCheckIn() = default;

// Making the work file read-only means nothing when it is not kept, so that box is enabled only
// while Keep workfile is checked.
void TfrmCheckIn::chkWorkfileClick() {
  chkReadOnly->setEnabled(chkWorkfile->isChecked());
}

// Checking saves the two boxes, then forces a kept, writable work file and disables both boxes.
// Unchecking restores the saved values and works out again whether read-only is enabled.
void TfrmCheckIn::chkKeepLockClick() {
  if (chkKeepLock->isChecked()) {
    keepWorkfile_ = chkWorkfile->isChecked();
    makeReadOnly_ = chkReadOnly->isChecked();
    chkWorkfile->setChecked(true);
    chkReadOnly->setChecked(false);
    chkWorkfile->setEnabled(false);
    chkReadOnly->setEnabled(false);
  } else {
    chkWorkfile->setChecked(keepWorkfile_);
    chkReadOnly->setChecked(makeReadOnly_);
    chkWorkfile->setEnabled(true);
    chkWorkfileClick();
  }
}

void TfrmCheckIn::FormActivate() {
  txtDesc->setFocus(Qt::ActiveWindowFocusReason);
}

bool TfrmCheckIn::event(QEvent* event) {
  // The base class handles the event first; each activation then puts focus in the description.
  const bool result = QDialog::event(event);
  if (event->type() == QEvent::WindowActivate) FormActivate();
  return result;
}

void TfrmCheckIn::Load(const vok::CheckInDialogState& state) {
  setWindowTitle(Q(state.caption));
  txtVerNb->setText(Q(state.version));
  txtDesc->setText(Q(state.description));
  holders_ = state.lockHolders;
  // Resizing pairs one holder with each listed version: missing holders become empty, and extra
  // ones are dropped.
  holders_.resize(state.locks.size());
  cboVerNbList->clear();
  for (size_t i = 0; i < state.locks.size(); ++i) {
    // The list's entries stay the versions; each names its holder in its tip.
    cboVerNbList->addItem(Q(state.locks[i]));
    if (!holders_[i].empty()) {
      cboVerNbList->setItemData(static_cast<int>(i), tr("Locked by %1").arg(Q(holders_[i])),
                                Qt::ToolTipRole);
    }
  }
  // With no versions, the list gets no selection.
  cboVerNbList->setCurrentIndex(state.locks.empty() ? -1 : state.lockIndex);
  // Called directly because the change signal may not fire, for example when the index stays -1
  // after clear.
  ShowLockHolder();
  cboVerNbList->setEnabled(state.locksEnabled);
  // Keep lock is unchecked and the work-file box enabled before the state's boxes are set. That
  // way the click handler below saves the loaded values, not those of the previous file.
  chkKeepLock->setChecked(false);
  chkWorkfile->setEnabled(true);
  chkWorkfile->setChecked(state.keepWorkfile);
  chkReadOnly->setChecked(state.makeReadOnly);
  chkReadOnly->setEnabled(state.makeReadOnlyEnabled);
  OKToAllBtn->setVisible(state.filesAfter > 0);
  // Reset for each file, so OK to all applies only when pressed during this showing.
  okToAll_ = false;
  if (state.keepLock) {
    chkKeepLock->setChecked(true);
    chkKeepLockClick();
  }
}

bool TfrmCheckIn::ReleasesOthersLock() const {
  const int index = cboVerNbList->currentIndex();
  // No selection, or an index out of range, means there is no lock to release.
  if (index < 0 || static_cast<size_t>(index) >= holders_.size()) return false;
  const std::string& holder = holders_[static_cast<size_t>(index)];
  // Compared with the context's current user: for example, holder ann while bob is the current
  // user gives true.
  return !holder.empty() && Q(holder) != context_.currentUser;
}

void TfrmCheckIn::ShowLockHolder() {
  const int index = cboVerNbList->currentIndex();
  const std::string holder = index >= 0 && static_cast<size_t>(index) < holders_.size()
                                 ? holders_[static_cast<size_t>(index)]
                                 : std::string();
  // Starts from the dialog's own palette and font on each call, so red and bold from an earlier
  // selection are cleared.
  QPalette palette = this->palette();
  QFont font = this->font();
  if (holder.empty()) {
    lblLockHolder->clear();
  } else if (ReleasesOthersLock()) {
    lblLockHolder->setText(tr("Lock of %1, not yours: OK releases it").arg(Q(holder)));
    palette.setColor(QPalette::WindowText,
                     RowTextColour(vok::RowColour::Red, QGuiApplication::palette()));
    font.setBold(true);
  } else {
    lblLockHolder->setText(tr("Locked by you (%1)").arg(Q(holder)));
  }
  lblLockHolder->setPalette(palette);
  lblLockHolder->setFont(font);
}

void TfrmCheckIn::Store(vok::CheckInDialogState& state) const {
  state.version = S(txtVerNb->text());
  state.description = S(txtDesc->text());
  // With no selection, index 0 is stored.
  state.lockIndex = cboVerNbList->currentIndex() < 0 ? 0 : cboVerNbList->currentIndex();
  state.keepLock = chkKeepLock->isChecked();
  // The boxes are forced while Keep lock is checked, so the saved values are stored instead.
  // makeReadOnlyEnabled follows the saved work-file choice, as chkWorkfileClick would.
  if (state.keepLock) {
    // What the two boxes say once "Keep lock" is unchecked, for the next file.
    state.keepWorkfile = keepWorkfile_;
    state.makeReadOnly = makeReadOnly_;
    state.makeReadOnlyEnabled = keepWorkfile_;
    return;
  }
  state.keepWorkfile = chkWorkfile->isChecked();
  state.makeReadOnly = chkReadOnly->isChecked();
  state.makeReadOnlyEnabled = chkReadOnly->isEnabled();
}

bool TfrmCheckIn::Execute(vok::CheckInDialogState& state) {
  Load(state);
  // Centred on the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // Store runs on cancel too; here toAll is only ever set, never cleared.
  const int answer = context_.ExecDialog(*this);
  Store(state);
  if (answer == QDialog::Accepted && okToAll_) state.toAll = true;
  return answer == QDialog::Accepted;
}

}  // namespace vokgui
