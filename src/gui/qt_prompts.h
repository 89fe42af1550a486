// Message boxes, questions and the input box, shown the program's way.
//
// Every box is modal and centred. Tests install a ScriptedAnswers object to answer them without
// showing anything: each box then takes the next scripted answer and records what it showed.
#pragma once

#include "project/prompts.h"

#include <QString>
#include <QStringList>

#include <QMessageBox>

#include <deque>
#include <map>
#include <memory>
#include <string>

class QProgressDialog;
class QWidget;

namespace vokgui {

class QtPrompts : public vok::Prompts {
 public:
  explicit QtPrompts(QWidget* parent = nullptr);
  ~QtPrompts() override;
  void ShowError(const std::string& text) override;
  // The error box with text, and detail as its informative text below it.
  void ShowErrorWithDetail(const std::string& text, const std::string& detail) override;
  void ShowInformation(const std::string& text) override;
  void ShowPlain(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  // The box of Confirm with the detail as its informative second line and No as the default
  // button; with repeats also "Yes to All" and "No to All", whose answer then stands for every
  // later question of the same text until EndCommand.
  bool ConfirmLoss(const std::string& text, const std::string& detail, bool repeats) override;
  // The item in hand: error boxes name it (and the command) on a second line unless their text
  // already does.
  void Item(const std::string& name) override { item_ = name; }
  bool InputText(const std::string& caption, const std::string& prompt, int maxLength,
                 std::string& text) override;
  // A progress window for long steps, shown after half a second, with a Cancel button; gone
  // when the step ends. The window stays responsive meanwhile (events are processed; the
  // progress window is modal to it).
  void Progress(std::size_t done, std::size_t total, const std::string& what) override;
  // True once Cancel of the progress window was pressed, until EndCommand (or, in a test, when
  // the script's cancelAfter items have been begun).
  bool Cancelled() override;
  // A busy window naming the holder of the project lock, with a Cancel button that gives up
  // the wait; the wait cursor meanwhile.
  bool Waiting(const std::string& message) override;
  void DoneWaiting() override;
  // "Break the lock?" (Yes, No; No is the default), naming the holder.
  bool BreakLock(const std::string& holderDescription) override;
  // Closes the progress window (the command has ended).
  void EndProgress();
  // A command of the window begins (command: its menu caption, for the second line of its error
  // boxes) and ends: EndCommand closes the progress window and forgets the item and the "to
  // all" answers.
  void BeginCommand(const QString& command);
  void EndCommand();

 private:
  QString ItemLine(const QString& text) const;

  QWidget* parent_;
  QString command_;
  std::string item_;
  std::map<std::string, bool> toAll_;  // question text -> the answer given "to all"
  bool cancelled_ = false;
  std::size_t progressCalls_ = 0;
  QProgressDialog* progress_ = nullptr;
  QProgressDialog* waiting_ = nullptr;
};

// The error box for an error that reached a handler: application title as caption, error icon,
// OK, and the text with a full stop added when it ends in a character that sorts after it.
void ShowErrorBox(QWidget* parent, const QString& message);

// Runs f; an exception it throws is shown in the error box and swallowed. True when f returned.
template <typename F>
bool Guarded(QWidget* parent, F&& f);

// The box of ConfirmLoss, not yet shown: caption "Confirm", question icon, text, detail as the
// informative text, Yes and No (and Yes to All, No to All with repeats), No the default button,
// centred on the screen when shown.
std::unique_ptr<QMessageBox> MakeLossBox(QWidget* parent, const QString& text,
                                         const QString& detail, bool repeats);

// Centres a top-level window on its screen (the screen of parent, else the primary screen).
void CentreOnScreen(QWidget* window);
// Installs a filter that centres window on the screen each time it is shown.
void KeepCentredOnScreen(QWidget* window);

// Test hook: answers every box while installed. "Shown" records "<kind>: <text>" for each box,
// kind being Error, Information, Plain, Confirm, Input or ErrorBox.
struct ScriptedAnswers {
  std::deque<bool> confirms;  // answers of Confirm boxes (default No when empty)
  // Answers of ConfirmLoss boxes (Yes, No, YesToAll, NoToAll); confirms when empty.
  std::deque<QMessageBox::StandardButton> lossAnswers;
  QStringList details;         // the second lines of the boxes, in order
  int cancelAfter = -1;        // >= 0: Cancel is pressed once that many progress steps were shown
  std::deque<QString> inputs;  // OK with this text; a null QString means Cancel
  QStringList shown;
  ScriptedAnswers();
  ~ScriptedAnswers();
  ScriptedAnswers(const ScriptedAnswers&) = delete;
  ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;
};
ScriptedAnswers* ActiveScript();

}  // namespace vokgui

#include "gui/qt_prompts_impl.h"
