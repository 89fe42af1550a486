// How the project layer talks to the user: message boxes, questions and input boxes.
//
// The GUI shows them as modal boxes with the caption, icon and buttons of each kind; the tests
// script the answers; the terminal front end answers from its flags or the terminal.
#pragma once

#include <cstddef>
#include <string>

namespace vok {

class Prompts {
 public:
  virtual ~Prompts() = default;
  // Typed boxes: caption "Error" / "Information", the kind's icon, an OK button.
  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowInformation(const std::string& text) = 0;
  // Plain box: the application title as caption, no icon, an OK button.
  virtual void ShowPlain(const std::string& text) = 0;
  // An error box whose text stays text letter for letter, with detail as a second, informative
  // line (none when empty). By default the error box shows both lines.
  virtual void ShowErrorWithDetail(const std::string& text, const std::string& detail) {
    ShowError(detail.empty() ? text : text + "\n" + detail);
  }
  // The refusal of a check-out of a revision that another user locks (text and detail as
  // ShowErrorWithDetail) with the offer to ask the holder for the lock: true when the user asks
  // for it (the window's "Request" button). By default the refusal alone, and false.
  virtual bool ShowLockedRefusal(const std::string& text, const std::string& detail) {
    ShowErrorWithDetail(text, detail);
    return false;
  }
  // Confirmation box: caption "Confirm", Yes and No. True on Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // A question whose Yes destroys data (a file replaced, a project's records wiped): text is the
  // fixed question, detail one more line naming the file and what would be lost. repeats: the
  // command may ask the same question again for further items, so the answer may be given for
  // all of them at once. A box defaults to No. By default Confirm(text): the front ends that
  // have no second line or no "to all" (the terminal's --yes/--no already answer all) ask as
  // before.
  virtual bool ConfirmLoss(const std::string& text, const std::string& detail, bool repeats) {
    (void)detail;
    (void)repeats;
    return Confirm(text);
  }
  // Input box with OK and Cancel; text holds the initial text and receives the entry (at most
  // maxLength characters). True on OK; on Cancel text stays as it was. REQUIRES: maxLength > 0.
  virtual bool InputText(const std::string& caption, const std::string& prompt, int maxLength,
                         std::string& text) = 0;

  // The messages and questions that follow concern this item of a command (a file or a
  // revision key). Nothing by default.
  virtual void Item(const std::string& name) { (void)name; }
  // Progress of a long step of a command: done of total items, what is in hand. Nothing by
  // default.
  virtual void Progress(std::size_t done, std::size_t total, const std::string& what) {
    (void)done;
    (void)total;
    (void)what;
  }
  // Whether the user asked to stop the command (the Cancel of a progress window). Asked between
  // items while a command copies them, before anything is recorded: the items not yet begun are
  // left out (Skipped) and those begun are finished. False by default.
  virtual bool Cancelled() { return false; }
  // The command waits for the project lock; message says who holds it and since when. Called
  // repeatedly while the wait lasts (a busy indicator, a line on the terminal). False gives up
  // the wait at once (the user cancelled it).
  virtual bool Waiting(const std::string& message) {
    (void)message;
    return true;
  }
  // The wait has ended.
  virtual void DoneWaiting() {}
  // The wait reached its limit: true when the user explicitly wants the lock of that holder
  // broken (a question naming the holder). No by default.
  virtual bool BreakLock(const std::string& holderDescription) {
    (void)holderDescription;
    return false;
  }
};

}  // namespace vok
