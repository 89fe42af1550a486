// A GuiContext for tests: the windows' boxes, dialogs and choosers answered by a script instead
// of a user, the screen's pixels per inch fixed, the settings file the test's own.
//
// What is not scripted is real: without a ScriptedAnswers the boxes are shown (and wait for a
// click), without a dialog script the dialogs run their modal loop, without a chooser the file
// dialogs open.
#pragma once

#include "gui/app_context.h"
#include "gui/fCheckIn.h"
#include "gui/fMain.h"
#include "gui/gui_context.h"
#include "gui/qt_prompts.h"
#include "store/error.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace vokgui::test {

class ScriptedGuiContext;

// Answers every box of the windows of one ScriptedGuiContext while it lives. "shown" records
// "<kind>: <text>" for each box, kind being Error, Detail, Information, Plain, Confirm, Input,
// BreakLock, Waiting (once for a run of the same wait) or ErrorBox.
struct ScriptedAnswers {
  std::deque<bool> confirms;  // answers of Confirm and BreakLock boxes (No when empty)
  // Answers of ConfirmLoss boxes (Yes, No, YesToAll, NoToAll); confirms when empty.
  std::deque<QMessageBox::StandardButton> lossAnswers;
  QStringList details;         // the second lines of the boxes, in order
  int cancelAfter = -1;        // >= 0: Cancel is pressed once that many progress steps were shown
  int progressShown = 0;       // the progress steps shown while these answers are in force
  std::deque<QString> inputs;  // OK with this text; a null QString (or none left) means Cancel
  // Answers of the refusals of a locked check-out: true presses "Request..." (OK when empty).
  std::deque<bool> requests;
  QStringList shown;

  inline explicit ScriptedAnswers(ScriptedGuiContext& context);
  inline ~ScriptedAnswers();
  ScriptedAnswers(const ScriptedAnswers&) = delete;
  ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

  // The next Confirm answer, No when none is left.
  bool NextConfirm() {
    if (confirms.empty()) return false;
    const bool answer = confirms.front();
    confirms.pop_front();
    return answer;
  }

 private:
  ScriptedGuiContext& context_;
  ScriptedAnswers* previous_;
};

class ScriptedGuiContext : public GuiContext {
 public:
  explicit ScriptedGuiContext(std::string settingsPath) : GuiContext(std::move(settingsPath)) {}

  // The script of the boxes in effect (the innermost ScriptedAnswers alive); null: real boxes.
  ScriptedAnswers* answers = nullptr;
  // Runs every dialog of ExecDialog but the check-in dialog in place of its modal loop; it may
  // fill the dialog and click its buttons, and gives the result.
  std::function<int(QDialog&)> dialogs;
  // Runs the check-in dialog, loaded and activated, in place of its modal loop.
  std::function<int(TfrmCheckIn&)> checkIn;
  // The directory chooser: gets the start directory, gives the choice or a null QString.
  std::function<QString(const QString& start)> chooseDirectory;
  // The open dialog for a project file: gives the file or a null QString.
  std::function<QString()> chooseProjectFile;
  // > 0: the screen's pixels per inch.
  int pixelsPerInch = 0;
  // The desktop notifications sent, "<title>: <text>" each (none reaches the desktop).
  QStringList desktopNotices;

  inline std::unique_ptr<QtPrompts> MakePrompts(QWidget* parent) override;

  int ExecDialog(QDialog& dialog) override {
    if (auto* checkInDialog = qobject_cast<TfrmCheckIn*>(&dialog)) {
      if (!checkIn) return GuiContext::ExecDialog(dialog);
      checkInDialog->FormActivate();
      return checkIn(*checkInDialog);
    }
    return dialogs ? dialogs(dialog) : GuiContext::ExecDialog(dialog);
  }
  QString ChooseDirectory(QWidget* parent, const QString& start) override {
    return chooseDirectory ? chooseDirectory(start) : GuiContext::ChooseDirectory(parent, start);
  }
  QString ChooseProjectFile(QWidget* parent) override {
    return chooseProjectFile ? chooseProjectFile() : GuiContext::ChooseProjectFile(parent);
  }
  void DesktopNotice(const QString& title, const QString& text) override {
    desktopNotices << title + ": " + text;
  }
  int ScreenPixelsPerInch() const override {
    return pixelsPerInch > 0 ? pixelsPerInch : GuiContext::ScreenPixelsPerInch();
  }
};

// The program's boxes with the box itself replaced by the context's script while there is one:
// what a box would say is recorded, and its answer taken from the script. The rules around the
// boxes (the item line, the "to all" answers, the counting of progress steps) stay QtPrompts'.
class ScriptedQtPrompts : public QtPrompts {
 public:
  ScriptedQtPrompts(ScriptedGuiContext& context, QWidget* parent)
      : QtPrompts(parent), context_(context) {}

  void ShowError(const std::string& text) override {
    ScriptedAnswers* script = context_.answers;
    if (!script) return QtPrompts::ShowError(text);
    const QString message = Q(text);
    script->shown << "Error: " + message;
    const QString detail = ItemLine(message);
    if (!detail.isEmpty()) script->details << detail;
  }
  void ShowErrorWithDetail(const std::string& text, const std::string& detail) override {
    ScriptedAnswers* script = context_.answers;
    if (!script || detail.empty()) return QtPrompts::ShowErrorWithDetail(text, detail);
    script->shown << "Error: " + Q(text) << "Detail: " + Q(detail);
  }
  bool ShowLockedRefusal(const std::string& text, const std::string& detail) override {
    ScriptedAnswers* script = context_.answers;
    if (!script) return QtPrompts::ShowLockedRefusal(text, detail);
    ShowErrorWithDetail(text, detail);
    if (script->requests.empty()) return false;
    const bool answer = script->requests.front();
    script->requests.pop_front();
    return answer;
  }
  void ShowInformation(const std::string& text) override {
    if (!context_.answers) return QtPrompts::ShowInformation(text);
    context_.answers->shown << "Information: " + Q(text);
  }
  void ShowPlain(const std::string& text) override {
    if (!context_.answers) return QtPrompts::ShowPlain(text);
    context_.answers->shown << "Plain: " + Q(text);
  }
  bool Confirm(const std::string& text) override {
    if (!context_.answers) return QtPrompts::Confirm(text);
    context_.answers->shown << "Confirm: " + Q(text);
    return context_.answers->NextConfirm();
  }
  bool InputText(const std::string& caption, const std::string& prompt, int maxLength,
                 std::string& text) override {
    ScriptedAnswers* script = context_.answers;
    if (!script) return QtPrompts::InputText(caption, prompt, maxLength, text);
    script->shown << "Input: " + Q(prompt);
    if (script->inputs.empty()) return false;
    QString answer = script->inputs.front();
    script->inputs.pop_front();
    if (answer.isNull()) return false;
    // The box's edit takes no more than maxLength characters.
    if (maxLength > 0) answer.truncate(maxLength);
    text = S(answer);
    return true;
  }
  bool Waiting(const std::string& message) override {
    ScriptedAnswers* script = context_.answers;
    if (!script) return QtPrompts::Waiting(message);
    if (script->shown.isEmpty() || !script->shown.back().startsWith("Waiting: ")) {
      script->shown << "Waiting: " + Q(message);
    }
    return true;
  }
  bool BreakLock(const std::string& holderDescription) override {
    if (!context_.answers) return QtPrompts::BreakLock(holderDescription);
    context_.answers->shown << "BreakLock: " + Q(holderDescription);
    return context_.answers->NextConfirm();
  }
  void ShowErrorBox(const QString& message) override {
    if (!context_.answers) return QtPrompts::ShowErrorBox(message);
    context_.answers->shown << "ErrorBox: " + Q(vok::ErrorBoxText(S(message)));
  }

 protected:
  QMessageBox::StandardButton AskLoss(const QString& text, const QString& detail,
                                      bool repeats) override {
    ScriptedAnswers* script = context_.answers;
    if (!script) return QtPrompts::AskLoss(text, detail, repeats);
    script->shown << "Confirm: " + text;
    script->details << detail;
    if (!script->lossAnswers.empty()) {
      const QMessageBox::StandardButton answer = script->lossAnswers.front();
      script->lossAnswers.pop_front();
      return answer;
    }
    return script->NextConfirm() ? QMessageBox::Yes : QMessageBox::No;
  }
  void ShowProgress(std::size_t done, std::size_t total, const std::string& what) override {
    ScriptedAnswers* script = context_.answers;
    if (!script) return QtPrompts::ShowProgress(done, total, what);
    ++script->progressShown;
    if (script->cancelAfter >= 0 && script->progressShown >= script->cancelAfter) Cancel();
  }

 private:
  ScriptedGuiContext& context_;
};

std::unique_ptr<QtPrompts> ScriptedGuiContext::MakePrompts(QWidget* parent) {
  return std::make_unique<ScriptedQtPrompts>(*this, parent);
}

ScriptedAnswers::ScriptedAnswers(ScriptedGuiContext& context)
    : context_(context), previous_(context.answers) {
  context_.answers = this;
}

ScriptedAnswers::~ScriptedAnswers() {
  if (context_.answers == this) context_.answers = previous_;
}

// The scripted context of a main window made by the tests.
inline ScriptedGuiContext& Scripted(TfrmMain& main) {
  return static_cast<ScriptedGuiContext&>(main.Context());
}

}  // namespace vokgui::test
