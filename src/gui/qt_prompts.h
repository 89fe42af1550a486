// Message boxes, questions and the input box, shown the program's way.
//
// Every box is modal and centred. Tests install a ScriptedAnswers object to answer them without
// showing anything: each box then takes the next scripted answer and records what it showed.
#pragma once

#include "project/prompts.h"

#include <QString>
#include <QStringList>

#include <deque>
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
  bool InputText(const std::string& caption, const std::string& prompt, int maxLength,
                 std::string& text) override;
  // A progress window for long steps, shown after half a second; gone when the step ends.
  void Progress(std::size_t done, std::size_t total, const std::string& what) override;
  // A busy window naming the holder of the project lock, with a Cancel button that gives up
  // the wait; the wait cursor meanwhile.
  bool Waiting(const std::string& message) override;
  void DoneWaiting() override;
  // "Break the lock?" (Yes, No; No is the default), naming the holder.
  bool BreakLock(const std::string& holderDescription) override;
  // Closes the progress window (the command has ended).
  void EndProgress();

 private:
  QWidget* parent_;
  QProgressDialog* progress_ = nullptr;
  QProgressDialog* waiting_ = nullptr;
};

// The error box for an error that reached a handler: application title as caption, error icon,
// OK, and the text with a full stop added when it ends in a character that sorts after it.
void ShowErrorBox(QWidget* parent, const QString& message);

// Runs f; an exception it throws is shown in the error box and swallowed. True when f returned.
template <typename F>
bool Guarded(QWidget* parent, F&& f);

// Test hook: answers every box while installed. "Shown" records "<kind>: <text>" for each box,
// kind being Error, Information, Plain, Confirm, Input or ErrorBox.
struct ScriptedAnswers {
  std::deque<bool> confirms;   // answers of Confirm boxes (default No when empty)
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
