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

class QWidget;

namespace vokgui {

class QtPrompts : public vok::Prompts {
 public:
  explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  void ShowPlain(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  bool InputText(const std::string& caption, const std::string& prompt, int maxLength,
                 std::string& text) override;

 private:
  QWidget* parent_;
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
  std::deque<bool> confirms;         // answers of Confirm boxes (default No when empty)
  std::deque<QString> inputs;        // OK with this text; a null QString means Cancel
  QStringList shown;
  ScriptedAnswers();
  ~ScriptedAnswers();
  ScriptedAnswers(const ScriptedAnswers&) = delete;
  ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;
};
ScriptedAnswers* ActiveScript();

}  // namespace vokgui

#include "gui/qt_prompts_impl.h"
