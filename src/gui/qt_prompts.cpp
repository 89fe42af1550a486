/*
 * Shows the program's modal message boxes, its progress and busy windows and its text input box.
 * Most of them get an event filter that centres them on the screen each time they are shown.
 * QtPrompts also keeps state for each command: the command caption and the item, which give error
 * boxes their second line; the "to all" answers of ConfirmLoss; and the cancel flag of the
 * progress window. BeginCommand and EndCommand reset that state, and the destructor closes any
 * progress or busy window that is still open.
 */
#include "gui/qt_prompts.h"

#include "gui/app_context.h"
#include "store/error.h"

#include <QApplication>
#include <QEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>

namespace vokgui {

namespace {

// Centres its window on the screen whenever it is shown. The Show event comes after the
// dialog's own placement over its parent and before the window is mapped, so the move is not
// seen.
class ScreenCentring : public QObject {
 public:
  using QObject::QObject;
  // Returns false so that the Show event still reaches the window; the filter only adds the move.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      // qobject_cast gives null for a watched object that is not a widget, and such an object is
      // left alone.
      if (auto* window = qobject_cast<QWidget*>(watched)) CentreOnScreen(window);
    }
    return false;
  }
};

// A modal box centred on the screen (the parent only orders the windows); detail, when not
// empty, is its informative second line.
int RunBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
           const QString& detail = QString()) {
  QMessageBox box(icon, caption, text, buttons, parent);
  // Texts carry names and reasons from outside (file names, user names, the activity journal):
  // never taken for markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(defaultButton);
  if (!detail.isEmpty()) box.setInformativeText(detail);
  // The filter is installed before exec() so that it sees the Show event that exec() causes.
  KeepCentredOnScreen(&box);
  // Returns the StandardButton the box was closed with; callers compare it with Yes.
  return box.exec();
}

}  // namespace

// Takes the parent's screen over the window's own, then the primary screen; with no screen at all
// the window stays where it is.
void CentreOnScreen(QWidget* window) {
  QScreen* screen = window->screen();
  if (QWidget* parent = window->parentWidget()) screen = parent->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // adjustSize comes first so that the frame being centred has its final size. For example, an
  // available area of 1920x1040 has its centre at (959,519), so a 400x200 frame gets its top-left
  // corner at (760,420).
  window->adjustSize();
  QRect frame = window->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

void KeepCentredOnScreen(QWidget* window) {
  // The filter is a child of window, so it is deleted with it; each call installs one more filter.
  window->installEventFilter(new ScreenCentring(window));
}

// The box is returned unshown, and the caller owns it.
std::unique_ptr<QMessageBox> MakeLossBox(QWidget* parent, const QString& text,
                                         const QString& detail, bool repeats) {
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  // With repeats the box has four buttons; ConfirmLoss remembers a YesToAll or NoToAll answer.
  if (repeats) buttons |= QMessageBox::YesToAll | QMessageBox::NoToAll;
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Confirm"), text,
                                           buttons, parent);
  box->setInformativeText(detail);
  // Enter must not destroy anything.
  box->setDefaultButton(QMessageBox::No);
  // Escape answers No as well, so leaving the box never confirms the loss.
  box->setEscapeButton(QMessageBox::No);
  KeepCentredOnScreen(box.get());
  return box;
}

QtPrompts::QtPrompts(QWidget* parent) : parent_(parent) {}

// DoneWaiting also restores the wait cursor that Waiting set.
QtPrompts::~QtPrompts() {
  EndProgress();
  DoneWaiting();
}

// Forwards to the virtual ShowProgress so that a subclass can replace the window part alone.
void QtPrompts::Progress(std::size_t done, std::size_t total, const std::string& what) {
  ShowProgress(done, total, what);
}

void QtPrompts::ShowProgress(std::size_t done, std::size_t total, const std::string& what) {
  // The dialog is created lazily at the first step after EndProgress, and its settings hold for
  // every later step until it is deleted.
  if (!progress_) {
    progress_ = new QProgressDialog(parent_);
    progress_->setWindowTitle(ApplicationTitle());
    progress_->setCancelButtonText(QCoreApplication::translate("vokgui::QtPrompts", "Cancel"));
    // The dialog appears only once the progress suggests the work will run longer than 500 ms.
    progress_->setMinimumDuration(500);
    progress_->setWindowModality(Qt::WindowModal);
    // Auto close and auto reset are off, because reaching the maximum would otherwise hide or
    // reset the dialog; closing it is left to EndProgress.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    KeepCentredOnScreen(progress_);
    // progress_ is the context object, so the connection ends when the dialog is deleted. Once
    // cancelled_ is set, later steps leave this label as it is.
    QObject::connect(progress_, &QProgressDialog::canceled, progress_, [this] {
      cancelled_ = true;
      progress_->setLabelText(QCoreApplication::translate(
          "vokgui::QtPrompts", "Stopping: the files begun are finished, the rest left out..."));
    });
  }
  // Counts are cast to int for the dialog; for example, done 3 of total 10 shows 30%.
  progress_->setMaximum(static_cast<int>(total));
  progress_->setValue(static_cast<int>(done));
  if (!cancelled_) progress_->setLabelText(Q(what));
  // Once the modal progress window shows, user input too, so that Cancel can be pressed (no
  // other command can start under a modal window); before that, no input at all, for the same
  // reason.
  QCoreApplication::processEvents(progress_->isVisible() ? QEventLoop::AllEvents
                                                         : QEventLoop::ExcludeUserInputEvents);
  // At 10 of 10 the dialog is deleted at once, so the next step creates a new one; cancelled_
  // stays set until EndCommand.
  if (done >= total) EndProgress();
}

bool QtPrompts::Cancelled() {
  return cancelled_;
}

// Deleting a null pointer does nothing, so this call is harmless when no window is open.
void QtPrompts::EndProgress() {
  delete progress_;
  progress_ = nullptr;
}

// Called repeatedly during a wait. The first call sets the wait cursor and creates the dialog;
// later calls only change the text and process events.
bool QtPrompts::Waiting(const std::string& message) {
  if (!waiting_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    waiting_ = new QProgressDialog(parent_);
    waiting_->setWindowTitle(ApplicationTitle());
    waiting_->setRange(0, 0);  // busy, no end known
    // A minimum duration of 0 together with show() makes the busy window appear at once.
    waiting_->setMinimumDuration(0);
    waiting_->setWindowModality(Qt::WindowModal);
    waiting_->setCancelButtonText(QCoreApplication::translate("vokgui::QtPrompts", "Cancel"));
    KeepCentredOnScreen(waiting_);
  }
  QString text = Q(message);
  // Only the first character is raised to upper case; the rest of the message is kept as given.
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  waiting_->setLabelText(text);
  waiting_->show();
  // processEvents lets a Cancel click reach the dialog, and the result is false once Cancel was
  // pressed.
  QCoreApplication::processEvents();
  return !waiting_->wasCanceled();
}

void QtPrompts::DoneWaiting() {
  // Returns early when no busy window is open, so the override cursor is restored once for each
  // Waiting sequence.
  if (!waiting_) return;
  delete waiting_;
  waiting_ = nullptr;
  QApplication::restoreOverrideCursor();
}

bool QtPrompts::BreakLock(const std::string& holderDescription) {
  const QString message = QCoreApplication::translate(
                              "vokgui::QtPrompts",
                              "The project file is locked by %1.\n\nBreak this lock? Do this only "
                              "when you are sure that this program no longer runs there: its "
                              "changes would be lost.")
                              .arg(Q(holderDescription));
  // No is the default button, so Enter keeps the lock.
  return RunBox(parent_, QMessageBox::Warning, QStringLiteral("Warning"), message,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void QtPrompts::ShowError(const std::string& text) {
  const QString message = Q(text);
  // When the item line is empty, RunBox adds no informative text.
  const QString detail = ItemLine(message);
  RunBox(parent_, QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Ok,
         QMessageBox::Ok, detail);
}

void QtPrompts::ShowErrorWithDetail(const std::string& text, const std::string& detail) {
  // Without detail, the ordinary error box with its item line is shown instead.
  if (detail.empty()) return ShowError(text);
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), Q(text), QMessageBox::Ok,
                  parent_);
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(Q(detail));
  // The details come from the activity journal, outside input: plain text as well.
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    label->setTextFormat(Qt::PlainText);
  }
  box.exec();
}

// Returns true only when Request was clicked; OK and Escape both end on OK and return false.
bool QtPrompts::ShowLockedRefusal(const std::string& text, const std::string& detail) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), Q(text), QMessageBox::Ok,
                  parent_);
  // The object names let the box and its button be found by name.
  box.setObjectName(QStringLiteral("boxLocked"));
  box.setTextFormat(Qt::PlainText);
  QPushButton* request = box.addButton(
      QCoreApplication::translate("vokgui::QtPrompts", "&Request..."), QMessageBox::ActionRole);
  request->setObjectName(QStringLiteral("btnRequest"));
  request->setToolTip(QCoreApplication::translate(
      "vokgui::QtPrompts", "Ask the holder for the lock; you are told when it is free"));
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  if (!detail.empty()) {
    box.setInformativeText(Q(detail));
    // The details come from the activity journal, outside input: plain text as well.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
      label->setTextFormat(Qt::PlainText);
    }
  }
  KeepCentredOnScreen(&box);
  box.exec();
  return box.clickedButton() == request;
}

void QtPrompts::ShowInformation(const std::string& text) {
  const QString message = Q(text);
  RunBox(parent_, QMessageBox::Information, QStringLiteral("Information"), message, QMessageBox::Ok,
         QMessageBox::Ok);
}

void QtPrompts::ShowPlain(const std::string& text) {
  const QString message = Q(text);
  // The caption is the application title and there is no icon; like ShowError, the box adds the
  // item line.
  RunBox(parent_, QMessageBox::NoIcon, ApplicationTitle(), message, QMessageBox::Ok,
         QMessageBox::Ok, ItemLine(message));
}

bool QtPrompts::Confirm(const std::string& text) {
  const QString message = Q(text);
  return RunBox(parent_, QMessageBox::Question, QStringLiteral("Confirm"), message,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool QtPrompts::ConfirmLoss(const std::string& text, const std::string& detail, bool repeats) {
  // A stored answer for the same text is returned without a box. The detail is not part of the
  // key, so after NoToAll the same text returns false silently until EndCommand.
  if (const auto given = toAll_.find(text); given != toAll_.end()) return given->second;
  const QMessageBox::StandardButton answer = AskLoss(Q(text), Q(detail), repeats);
  if (repeats && answer == QMessageBox::YesToAll) toAll_[text] = true;
  if (repeats && answer == QMessageBox::NoToAll) toAll_[text] = false;
  // Without repeats there are no "to all" buttons, so only Yes gives true.
  return answer == QMessageBox::Yes || answer == QMessageBox::YesToAll;
}

QMessageBox::StandardButton QtPrompts::AskLoss(const QString& text, const QString& detail,
                                               bool repeats) {
  // exec() returns the button that was clicked; the box is deleted when the temporary unique_ptr
  // ends with the statement.
  return static_cast<QMessageBox::StandardButton>(
      MakeLossBox(parent_, text, detail, repeats)->exec());
}

// For example, item "a.pas" with text "Cannot read a.pas" gives no second line; otherwise the line
// is "File: a.pas", or "Save, file: a.pas" under the command "Save".
QString QtPrompts::ItemLine(const QString& text) const {
  const QString item = Q(item_);
  if (item.isEmpty() || text.contains(item)) return QString();
  if (command_.isEmpty())
    return QCoreApplication::translate("vokgui::QtPrompts", "File: %1").arg(item);
  return QCoreApplication::translate("vokgui::QtPrompts", "%1, file: %2").arg(command_, item);
}

void QtPrompts::BeginCommand(const QString& command) {
  // Ending the previous command first clears its item, its answers and its cancel flag, so nothing
  // carries over into the new command.
  EndCommand();
  command_ = command;
}

void QtPrompts::EndCommand() {
  EndProgress();
  // cancelled_ is reset here rather than in EndProgress, so Cancelled() stays true after the
  // progress window closes at its last step.
  cancelled_ = false;
  command_.clear();
  item_.clear();
  toAll_.clear();
}

// text is the initial value and, only on OK, the result; on cancel it is left unchanged.
bool QtPrompts::InputText(const std::string& caption, const std::string& prompt, int maxLength,
                          std::string& text) {
  QInputDialog dialog(parent_);
  KeepCentredOnScreen(&dialog);
  dialog.setWindowTitle(Q(caption));
  dialog.setLabelText(Q(prompt));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(Q(text));
  if (maxLength > 0) {
    // A maxLength of 0 or below means no limit; the line edit, found by its type, enforces the
    // limit while typing.
    if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(maxLength);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  QString entered = dialog.textValue();
  // The result is cut to maxLength characters again, whatever the dialog returns.
  if (maxLength > 0) entered.truncate(maxLength);
  text = S(entered);
  return true;
}

void QtPrompts::ShowErrorBox(const QString& message) {
  // The message passes through vok::ErrorBoxText as a std::string and is converted back; the
  // caption is the application title rather than "Error".
  const QString text = Q(vok::ErrorBoxText(S(message)));
  RunBox(parent_, QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok,
         QMessageBox::Ok);
}

}  // namespace vokgui
