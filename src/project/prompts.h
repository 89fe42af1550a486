// How the project layer talks to the user: message boxes, questions and input boxes.
//
// The GUI shows them as modal boxes with the caption, icon and buttons of each kind; the tests
// script the answers; the terminal front end answers from its flags or the terminal.
#pragma once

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
  // Confirmation box: caption "Confirm", Yes and No. True on Yes.
  virtual bool Confirm(const std::string& text) = 0;
  // Input box with OK and Cancel; text holds the initial text and receives the entry (at most
  // maxLength characters). True on OK.
  virtual bool InputText(const std::string& caption, const std::string& prompt, int maxLength,
                         std::string& text) = 0;
};

}  // namespace vok
