#include "gui/qt_prompts.h"

#include "gui/app_context.h"
#include "store/error.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>

namespace vokgui {

namespace {

ScriptedAnswers* g_script = nullptr;

// A modal box centred on the screen (the parent only orders the windows).
int RunBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, caption, text, buttons, parent);
  // Texts carry names and reasons from outside (file names, user names, the activity journal):
  // never taken for markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(defaultButton);
  return box.exec();
}

}  // namespace

ScriptedAnswers::ScriptedAnswers() {
  g_script = this;
}
ScriptedAnswers::~ScriptedAnswers() {
  if (g_script == this) g_script = nullptr;
}
ScriptedAnswers* ActiveScript() {
  return g_script;
}

QtPrompts::QtPrompts(QWidget* parent) : parent_(parent) {}

QtPrompts::~QtPrompts() {
  EndProgress();
  DoneWaiting();
}

void QtPrompts::Progress(std::size_t done, std::size_t total, const std::string& what) {
  if (g_script) return;
  if (!progress_) {
    progress_ = new QProgressDialog(parent_);
    progress_->setWindowTitle(ApplicationTitle());
    progress_->setCancelButton(nullptr);  // a step that has begun is finished, not cut
    progress_->setMinimumDuration(500);
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
  }
  progress_->setMaximum(static_cast<int>(total));
  progress_->setValue(static_cast<int>(done));
  progress_->setLabelText(Q(what));
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (done >= total) EndProgress();
}

void QtPrompts::EndProgress() {
  delete progress_;
  progress_ = nullptr;
}

bool QtPrompts::Waiting(const std::string& message) {
  if (g_script) {
    if (g_script->shown.isEmpty() || !g_script->shown.back().startsWith("Waiting: ")) {
      g_script->shown << "Waiting: " + Q(message);
    }
    return true;
  }
  if (!waiting_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    waiting_ = new QProgressDialog(parent_);
    waiting_->setWindowTitle(ApplicationTitle());
    waiting_->setRange(0, 0);  // busy, no end known
    waiting_->setMinimumDuration(0);
    waiting_->setWindowModality(Qt::WindowModal);
    waiting_->setCancelButtonText(QCoreApplication::translate("vokgui::QtPrompts", "Cancel"));
  }
  QString text = Q(message);
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  waiting_->setLabelText(text);
  waiting_->show();
  QCoreApplication::processEvents();
  return !waiting_->wasCanceled();
}

void QtPrompts::DoneWaiting() {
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
  if (g_script) {
    g_script->shown << "BreakLock: " + Q(holderDescription);
    if (g_script->confirms.empty()) return false;
    const bool answer = g_script->confirms.front();
    g_script->confirms.pop_front();
    return answer;
  }
  return RunBox(parent_, QMessageBox::Warning, QStringLiteral("Warning"), message,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void QtPrompts::ShowError(const std::string& text) {
  const QString message = Q(text);
  if (g_script) {
    g_script->shown << "Error: " + message;
    return;
  }
  RunBox(parent_, QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Ok,
         QMessageBox::Ok);
}

void QtPrompts::ShowErrorWithDetail(const std::string& text, const std::string& detail) {
  if (detail.empty()) return ShowError(text);
  if (g_script) {
    g_script->shown << "Error: " + Q(text) << "Detail: " + Q(detail);
    return;
  }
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

void QtPrompts::ShowInformation(const std::string& text) {
  const QString message = Q(text);
  if (g_script) {
    g_script->shown << "Information: " + message;
    return;
  }
  RunBox(parent_, QMessageBox::Information, QStringLiteral("Information"), message, QMessageBox::Ok,
         QMessageBox::Ok);
}

void QtPrompts::ShowPlain(const std::string& text) {
  const QString message = Q(text);
  if (g_script) {
    g_script->shown << "Plain: " + message;
    return;
  }
  RunBox(parent_, QMessageBox::NoIcon, ApplicationTitle(), message, QMessageBox::Ok,
         QMessageBox::Ok);
}

bool QtPrompts::Confirm(const std::string& text) {
  const QString message = Q(text);
  if (g_script) {
    g_script->shown << "Confirm: " + message;
    if (g_script->confirms.empty()) return false;
    const bool answer = g_script->confirms.front();
    g_script->confirms.pop_front();
    return answer;
  }
  return RunBox(parent_, QMessageBox::Question, QStringLiteral("Confirm"), message,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

bool QtPrompts::InputText(const std::string& caption, const std::string& prompt, int maxLength,
                          std::string& text) {
  if (g_script) {
    g_script->shown << "Input: " + Q(prompt);
    if (g_script->inputs.empty()) return false;
    QString answer = g_script->inputs.front();
    g_script->inputs.pop_front();
    if (answer.isNull()) return false;
    if (maxLength > 0) answer.truncate(maxLength);
    text = S(answer);
    return true;
  }
  QInputDialog dialog(parent_);
  dialog.setWindowTitle(Q(caption));
  dialog.setLabelText(Q(prompt));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(Q(text));
  if (maxLength > 0) {
    if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(maxLength);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  QString entered = dialog.textValue();
  if (maxLength > 0) entered.truncate(maxLength);
  text = S(entered);
  return true;
}

void ShowErrorBox(QWidget* parent, const QString& message) {
  const QString text = Q(vok::ErrorBoxText(S(message)));
  if (g_script) {
    g_script->shown << "ErrorBox: " + text;
    return;
  }
  RunBox(parent, QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace vokgui
