// Message boxes, questions and the input box, shown the program's way.
//
// Every box is modal and centred. The windows get their QtPrompts from their GuiContext
// (MakePrompts); a subclass may answer the boxes another way by overriding the virtual
// functions that show them, while the rules around the boxes (the item line, the "to all"
// answers, the counting of progress steps) stay here.
#pragma once

#include "project/prompts.h"

#include <QString>
#include <QStringList>

#include <QMessageBox>

#include <cstddef>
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
  // The error box with a "Request..." button beside OK.
  bool ShowLockedRefusal(const std::string& text, const std::string& detail) override;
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
  // True once Cancel of the progress window was pressed (or Cancel() was called), until
  // EndCommand.
  bool Cancelled() override;
  // A busy window naming the holder of the project lock, with a Cancel button that gives up
  // the wait; the wait cursor meanwhile.
  bool Waiting(const std::string& message) override;
  void DoneWaiting() override;
  // "Break the lock?" (Yes, No; No is the default), naming the holder.
  bool BreakLock(const std::string& holderDescription) override;
  // The error box for an error that reached a handler: application title as caption, error
  // icon, OK, and the text with a full stop added when it ends in a character that sorts after
  // it.
  virtual void ShowErrorBox(const QString& message);
  // Closes the progress window (the command has ended).
  void EndProgress();
  // A command of the window begins (command: its menu caption, for the second line of its error
  // boxes) and ends: EndCommand closes the progress window and forgets the item and the "to
  // all" answers.
  void BeginCommand(const QString& command);
  void EndCommand();

 protected:
  // The second line of a box about text: the command and the item in hand, unless text already
  // names the item; empty without an item.
  QString ItemLine(const QString& text) const;
  // The box of ConfirmLoss (MakeLossBox) shown and answered: Yes, No, YesToAll or NoToAll.
  virtual QMessageBox::StandardButton AskLoss(const QString& text, const QString& detail,
                                              bool repeats);
  // The progress window's part of Progress.
  virtual void ShowProgress(std::size_t done, std::size_t total, const std::string& what);
  // Cancelled() is true from now until EndCommand.
  void Cancel() { cancelled_ = true; }

 private:
  QWidget* parent_;
  QString command_;
  std::string item_;
  std::map<std::string, bool> toAll_;  // question text -> the answer given "to all"
  bool cancelled_ = false;
  QProgressDialog* progress_ = nullptr;
  QProgressDialog* waiting_ = nullptr;
};

class GuiContext;

// Runs f; an exception it throws is shown in the error box of context's prompts over parent
// and swallowed. True when f returned.
template <typename F>
bool Guarded(GuiContext& context, QWidget* parent, F&& f);

// The box of ConfirmLoss, not yet shown: caption "Confirm", question icon, text, detail as the
// informative text, Yes and No (and Yes to All, No to All with repeats), No the default button,
// centred on the screen when shown.
std::unique_ptr<QMessageBox> MakeLossBox(QWidget* parent, const QString& text,
                                         const QString& detail, bool repeats);

// Centres a top-level window on its screen (the screen of parent, else the primary screen).
void CentreOnScreen(QWidget* window);
// Installs a filter that centres window on the screen each time it is shown.
void KeepCentredOnScreen(QWidget* window);

}  // namespace vokgui

#include "gui/qt_prompts_impl.h"
