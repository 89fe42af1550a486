// What every Prompts promises (project/prompts.h), checked against each implementation: the
// tests' ScriptedPrompts, the desktop's QtPrompts answered by clicking its real boxes, and
// vok-cli's CliPrompts answered from a terminal and from --yes / --no.
//
// Each implementation has an adapter: how the next question or input box is answered, and
// what the messages showed. Where an implementation has no way to give an answer at all (the
// terminal has no Cancel button of a progress window), the adapter names the reason and the
// case is skipped for it; the contract itself is the same for all.
#include "cli/cli_prompts.h"
#include "gui/qt_prompts.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What an implementation may lack, each with the reason it does.
enum class Lack {
  kInputEntry,        // an input box can be answered with an entry
  kBreakLockYes,      // the lock question can be answered Yes
  kCancelOfProgress,  // a running command can be cancelled
  kControlCharacters  // a message shows control characters as they are
};

// The next answer to a question: Yes, No, or none (Enter on a box takes its default button;
// the terminal's input ends; a script has nothing left).
enum class Reply { kYes, kNo, kNone };

// ---- the tests' script --------------------------------------------------------------------

class ScriptedAdapter {
 public:
  static constexpr const char* kName = "scripted";
  vok::Prompts& Prompts() { return prompts_; }
  void Answer(Reply reply) {
    if (reply != Reply::kNone) prompts_.confirms.push_back(reply == Reply::kYes);
  }
  void Enter(const std::string& text) { prompts_.inputs.push_back(text); }
  void CancelInput() {}  // nothing left in the script: Cancel
  void CancelProgress() {}
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const std::string& line : prompts_.shown)
      texts.push_back(line.substr(line.find(": ") + 2));
    return texts;
  }
  static const char* Lacks(Lack lack) {
    switch (lack) {
      case Lack::kBreakLockYes:
        return "the script has no lock question: BreakLock stays Prompts' No";
      case Lack::kCancelOfProgress:
        return "the script has no progress window to cancel";
      default:
        return nullptr;
    }
  }

 private:
  vok::test::ScriptedPrompts prompts_;
};

// ---- the desktop's boxes, clicked -----------------------------------------------------------

// Answers the program's real boxes as a user does: a timer looks for the modal box in front and
// clicks the button of the next answer (or presses Enter for none), types an entry into an input
// box and clicks OK or Cancel. Messages are clicked away and their text kept.
class QtAdapter {
 public:
  static constexpr const char* kName = "Qt";
  QtAdapter() {
    clicker_.setInterval(5);
    QObject::connect(&clicker_, &QTimer::timeout, [this] { AnswerModal(); });
  }
  // Only the adapter in use answers the boxes (a case may make several).
  vok::Prompts& Prompts() {
    clicker_.start();
    return prompts_;
  }
  void Answer(Reply reply) { replies_.push_back(reply); }
  void Enter(const std::string& text) { entries_.push_back(QString::fromStdString(text)); }
  void CancelInput() { entries_.push_back(std::nullopt); }
  // Presses Cancel of the progress window of the command in hand.
  void CancelProgress() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* progress = qobject_cast<QProgressDialog*>(widget)) {
        for (QPushButton* button : progress->findChildren<QPushButton*>()) button->click();
      }
    }
  }
  std::vector<std::string> Shown() const { return shown_; }
  static const char* Lacks(Lack) { return nullptr; }

 private:
  void AnswerModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (!box->button(QMessageBox::Yes)) {
        shown_.push_back(box->text().toStdString());
        box->button(QMessageBox::Ok)->click();
        return;
      }
      const Reply reply = replies_.empty() ? Reply::kNone : replies_.front();
      if (!replies_.empty()) replies_.pop_front();
      if (reply == Reply::kNone) {
        QTest::keyClick(box, Qt::Key_Return);
      } else {
        box->button(reply == Reply::kYes ? QMessageBox::Yes : QMessageBox::No)->click();
      }
    } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
      const std::optional<QString> entry = entries_.empty() ? std::nullopt : entries_.front();
      if (!entries_.empty()) entries_.pop_front();
      auto* buttons = input->findChild<QDialogButtonBox*>();
      if (!entry) {
        buttons->button(QDialogButtonBox::Cancel)->click();
        return;
      }
      // Pasted over the old text: the edit takes what a user could type or paste.
      auto* edit = input->findChild<QLineEdit*>();
      edit->selectAll();
      edit->insert(*entry);
      buttons->button(QDialogButtonBox::Ok)->click();
    }
  }

  vokgui::QtPrompts prompts_;
  QTimer clicker_;
  std::deque<Reply> replies_;
  std::deque<std::optional<QString>> entries_;  // none: Cancel
  std::vector<std::string> shown_;
};

// ---- the terminal -----------------------------------------------------------------------------

// The lines that vok-cli wrote to stderr, without its "vok-cli: " prefix.
std::vector<std::string> MessageLines(const std::string& written) {
  std::vector<std::string> lines;
  std::istringstream in(written);
  const std::string prefix = "vok-cli: ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// A terminal on stdin: each answer is a line typed; none, the end of the input (Ctrl-D).
class CliTerminalAdapter {
 public:
  static constexpr const char* kName = "cli-terminal";
  CliTerminalAdapter() {
    console_.in = &typed_;
    console_.err = &err_;
    console_.inIsTerminal = true;
  }
  vok::Prompts& Prompts() { return prompts_; }
  void Answer(Reply reply) {
    if (reply != Reply::kNone) typed_ << (reply == Reply::kYes ? "y\n" : "n\n");
  }
  void Enter(const std::string& text) { typed_ << text << '\n'; }
  void CancelInput() {}  // the input ends
  void CancelProgress() {}
  std::vector<std::string> Shown() const { return MessageLines(err_.str()); }
  static const char* Lacks(Lack lack) {
    switch (lack) {
      case Lack::kBreakLockYes:
        return "vok-cli breaks a project lock only by its break-lock command, never from a "
               "question";
      case Lack::kCancelOfProgress:
        return "the terminal has no Cancel of a running command (an interrupt ends the process)";
      case Lack::kControlCharacters:
        return "a terminal line shows a control character from outside as \"?\", never as itself";
      default:
        return nullptr;
    }
  }

 private:
  std::stringstream typed_;
  std::ostringstream err_;
  vokcli::Console console_;
  vokcli::CliPrompts prompts_{console_, vokcli::Answer::Ask};
};

// No terminal on stdin: --yes and --no answer the questions; without either the answer is No.
// The answer is an option of the whole command, so the prompts are made at the first use.
class CliOptionsAdapter {
 public:
  static constexpr const char* kName = "cli-options";
  CliOptionsAdapter() {
    console_.in = &none_;
    console_.err = &err_;
  }
  vok::Prompts& Prompts() {
    if (!prompts_) prompts_ = std::make_unique<vokcli::CliPrompts>(console_, answer_);
    return *prompts_;
  }
  void Answer(Reply reply) {
    answer_ = reply == Reply::kYes  ? vokcli::Answer::Yes
              : reply == Reply::kNo ? vokcli::Answer::No
                                    : vokcli::Answer::Ask;
  }
  void Enter(const std::string&) {}
  void CancelInput() {}  // without a terminal every input box is cancelled
  void CancelProgress() {}
  std::vector<std::string> Shown() const { return MessageLines(err_.str()); }
  static const char* Lacks(Lack lack) {
    switch (lack) {
      case Lack::kInputEntry:
        return "without a terminal nothing can be entered: every input box answers Cancel";
      default:
        return CliTerminalAdapter::Lacks(lack);
    }
  }

 private:
  std::istringstream none_;
  std::ostringstream err_;
  vokcli::Console console_;
  vokcli::Answer answer_ = vokcli::Answer::Ask;
  std::unique_ptr<vokcli::CliPrompts> prompts_;
};

template <typename Adapter>
class PromptsContract : public ::testing::Test {
 protected:
  // Skips the case where the implementation has no way to do what it needs.
  bool Lacking(Lack lack) {
    if (const char* reason = Adapter::Lacks(lack)) {
      reasons_ = std::string(Adapter::kName) + ": " + reason;
      return true;
    }
    return false;
  }
  std::string reasons_;
  Adapter adapter_;
};

using Implementations =
    ::testing::Types<ScriptedAdapter, QtAdapter, CliTerminalAdapter, CliOptionsAdapter>;
class ImplementationNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    std::string name = T::kName;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
  }
};
TYPED_TEST_SUITE(PromptsContract, Implementations, ImplementationNames);

#define SKIP_IF_LACKING(lack) \
  if (this->Lacking(lack)) GTEST_SKIP() << this->reasons_

// Every question that changes something (removing another user's lock) is No unless answered
// Yes: Enter takes No.
TYPED_TEST(PromptsContract, ConfirmIsTrueOnlyOnYes) {
  struct Case {
    const char* name;
    Reply reply;
    bool expected;
  };
  for (const Case& c : {Case{"Yes", Reply::kYes, true}, Case{"No", Reply::kNo, false},
                        Case{"no answer", Reply::kNone, false}}) {
    TypeParam adapter;
    adapter.Answer(c.reply);
    EXPECT_EQ(adapter.Prompts().Confirm("Overwrite existing file?"), c.expected) << c.name;
  }
}

// A question whose Yes destroys data: only an explicit Yes gives true; no answer is No (Enter
// takes the box's default button).
TYPED_TEST(PromptsContract, ConfirmLossIsNoUnlessAnsweredYes) {
  struct Case {
    const char* name;
    Reply reply;
    bool expected;
  };
  for (const Case& c : {Case{"Yes", Reply::kYes, true}, Case{"No", Reply::kNo, false},
                        Case{"no answer", Reply::kNone, false}}) {
    for (const bool repeats : {false, true}) {
      TypeParam adapter;
      adapter.Answer(c.reply);
      EXPECT_EQ(
          adapter.Prompts().ConfirmLoss("Replace the work file?", "a.pas: changes lost", repeats),
          c.expected)
          << c.name << (repeats ? ", repeats" : "");
    }
  }
}

TYPED_TEST(PromptsContract, BreakLockIsNoUnlessAnsweredYes) {
  for (const Reply reply : {Reply::kNo, Reply::kNone}) {
    TypeParam adapter;
    adapter.Answer(reply);
    EXPECT_FALSE(adapter.Prompts().BreakLock("ann on host1 since 10:00"))
        << (reply == Reply::kNo ? "No" : "no answer");
  }
  SKIP_IF_LACKING(Lack::kBreakLockYes);
  this->adapter_.Answer(Reply::kYes);
  EXPECT_TRUE(this->adapter_.Prompts().BreakLock("ann on host1 since 10:00"));
}

// Cancel gives false and leaves the text as it was.
TYPED_TEST(PromptsContract, InputTextCancelKeepsTheText) {
  this->adapter_.CancelInput();
  std::string text = "old";
  EXPECT_FALSE(this->adapter_.Prompts().InputText("Add label", "Enter a label", 255, text));
  EXPECT_EQ(text, "old");
}

// OK gives true and the entry, never more than maxLength characters of it (a character is
// never cut in half).
TYPED_TEST(PromptsContract, InputTextGivesTheEntryUpToMaxLength) {
  SKIP_IF_LACKING(Lack::kInputEntry);
  struct Case {
    const char* name;
    std::string entry;
    int maxLength;
    std::string expected;
  };
  const Case cases[] = {
      {"within the length", "release-2", 255, "release-2"},
      {"exactly the length", "abcde", 5, "abcde"},
      {"longer: cut", "abcdefgh", 5, "abcde"},
      {"empty entry", "", 255, ""},
      {"beyond ASCII: whole characters", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 3,
       "\xC3\xA4\xC3\xB6\xC3\xBC"},
  };
  for (const Case& c : cases) {
    TypeParam adapter;
    adapter.Enter(c.entry);
    std::string text = "old";
    EXPECT_TRUE(adapter.Prompts().InputText("Add label", "Enter a label", c.maxLength, text))
        << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

// The three messages show their text letter for letter: markup, quotes, per cent signs and
// letters beyond ASCII are text.
TYPED_TEST(PromptsContract, MessagesShowTheTextLetterForLetter) {
  const std::string text = "Can't open <b>\"a&b.pas\"</b>: 100% %1 \xC3\xBCml\xC3\xA4ut";
  TypeParam adapter;
  adapter.Prompts().ShowError(text);
  adapter.Prompts().ShowInformation(text);
  adapter.Prompts().ShowPlain(text);
  EXPECT_EQ(adapter.Shown(), std::vector<std::string>(3, text));
}

TYPED_TEST(PromptsContract, MessagesKeepControlCharacters) {
  SKIP_IF_LACKING(Lack::kControlCharacters);
  const std::string text = "first line\nsecond\tline";
  this->adapter_.Prompts().ShowError(text);
  EXPECT_EQ(this->adapter_.Shown(), std::vector<std::string>{text});
}

// Cancelled stays false through a command's steps unless the user cancels; then it is true.
TYPED_TEST(PromptsContract, CancelledOnlyWhenTheUserCancels) {
  vok::Prompts& prompts = this->adapter_.Prompts();
  EXPECT_FALSE(prompts.Cancelled());
  prompts.Progress(0, 3, "a.pas");
  prompts.Progress(1, 3, "b.pas");
  EXPECT_FALSE(prompts.Cancelled());
  SKIP_IF_LACKING(Lack::kCancelOfProgress);
  this->adapter_.CancelProgress();
  EXPECT_TRUE(prompts.Cancelled());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
