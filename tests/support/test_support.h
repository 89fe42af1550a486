// Helpers shared by the core tests: temporary directories, file contents, scripted prompts.
#pragma once

#include "project/prompts.h"

#include <deque>
#include <string>
#include <vector>

namespace vok::test {

// A fresh directory under $TMPDIR, removed with everything in it at destruction.
// Path() ends without "/"; Dir() ends with "/".
class TempDir {
 public:
  TempDir();
  // Under base instead of $TMPDIR (for example a memory file system, where a sync costs nothing).
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string Dir() const { return path_ + "/"; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // empty when missing
bool Exists(const std::string& path);
// Sets or clears every write bit (a read-only file for the program, also as root).
void MakeReadOnly(const std::string& path, bool readOnly = true);
bool HasWriteBit(const std::string& path);

// Answers boxes from scripts and records "<Kind>: <text>" for each one shown.
class ScriptedPrompts : public Prompts {
 public:
  std::deque<bool> confirms;       // next Confirm answers; No when empty
  std::deque<std::string> inputs;  // next InputText entries; Cancel when empty
  std::vector<std::string> shown;
  std::vector<std::string> details;  // the second lines of ConfirmLoss questions, in order

  void ShowError(const std::string& text) override { shown.push_back("Error: " + text); }
  void ShowInformation(const std::string& text) override {
    shown.push_back("Information: " + text);
  }
  void ShowPlain(const std::string& text) override { shown.push_back("Plain: " + text); }
  bool Confirm(const std::string& text) override;
  bool ConfirmLoss(const std::string& text, const std::string& detail, bool repeats) override {
    (void)repeats;
    details.push_back(detail);
    return Confirm(text);
  }
  bool InputText(const std::string& caption, const std::string& prompt, int maxLength,
                 std::string& text) override;
};

}  // namespace vok::test
