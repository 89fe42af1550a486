/*
 * Test helpers: a temporary directory that cleans itself up, whole-file reads and writes,
 * permission bit tweaks, and a Prompts implementation that answers from queues and records every
 * box it shows.
 */
#include "support/test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vok::test {

TempDir::TempDir() : TempDir(std::string()) {}

TempDir::TempDir(const std::string& base) {
  const char* env = std::getenv("TMPDIR");
  // mkdtemp replaces the trailing XXXXXX in place, which is why the template is a writable
  // std::string.
  std::string tmpl =
      (!base.empty() ? base : std::string(env && *env ? env : "/tmp")) + "/vok-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give write bits back so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void MakeReadOnly(const std::string& path, bool readOnly) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("no file " + path);
  // Keeps the permission bits, including setuid, setgid and sticky. Clearing removes all three
  // write bits, while setting adds only the owner's.
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  ::chmod(path.c_str(), mode);
}

bool HasWriteBit(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

bool ScriptedPrompts::Confirm(const std::string& text) {
  shown.push_back("Confirm: " + text);
  // The box is recorded even when no answer is scripted.
  if (confirms.empty()) return false;
  bool answer = confirms.front();
  confirms.pop_front();
  return answer;
}

bool ScriptedPrompts::InputText(const std::string& caption, const std::string& prompt,
                                int maxLength, std::string& text) {
  shown.push_back("Input: " + caption + ": " + prompt);
  if (inputs.empty()) return false;
  text = inputs.front();
  inputs.pop_front();
  // The box takes no more than maxLength characters: the entry ends after the last whole one.
  if (maxLength < 0) return true;
  size_t end = 0;
  // Each step takes one lead byte plus the continuation bytes after it. Example: "äb" with
  // maxLength 1 takes bytes 0 and 1 (the second is 10xxxxxx), stops at 'b', and leaves "ä".
  for (int taken = 0; end < text.size() && taken < maxLength; ++taken) {
    do {
      ++end;
    } while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
  }
  text.resize(end);
  return true;
}

}  // namespace vok::test
