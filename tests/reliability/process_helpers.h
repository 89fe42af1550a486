// Child processes for the reliability tests: vok-cli runs started together, and waiting with a
// deadline so that a hang (a stale lock) fails a test instead of stopping the suite.
#pragma once

#include "sanitizers/sanitizer_options.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vok::test {

struct CliCall {
  std::vector<std::string> args;  // after the executable's name
  std::string cwd;
  std::string configDir;  // XDG_CONFIG_HOME: the settings file of this run
  std::string outPath;
  std::string errPath;
};

// Starts the call in a child. With startFd >= 0 the child first waits for one byte from it, so
// that several children can be let go at the same moment.
inline pid_t StartCli(const CliCall& call, int startFd = -1) {
  std::vector<std::string> argv = {VOK_CLI_PATH};
  argv.insert(argv.end(), call.args.begin(), call.args.end());
  std::vector<std::string> envp = {"XDG_CONFIG_HOME=" + call.configDir, "HOME=" + call.configDir,
                                   "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  for (const auto& [name, value] : SanitizerOptions()) envp.push_back(name + "=" + value);
  std::vector<char*> cArgv, cEnvp;
  for (std::string& a : argv) cArgv.push_back(a.data());
  for (std::string& e : envp) cEnvp.push_back(e.data());
  cArgv.push_back(nullptr);
  cEnvp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (startFd >= 0) {
      char go = 0;
      if (::read(startFd, &go, 1) != 1) ::_exit(125);
    }
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(call.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(call.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(call.cwd.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(cArgv[0], cArgv.data(), cEnvp.data());
    ::_exit(127);
  }
  return pid;
}

// The exit status of pid (128 + signal when killed); -1 when it has not ended within the
// deadline (it is then killed).
inline int WaitFor(pid_t pid, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs a call to its end.
inline int RunCli(const CliCall& call) {
  return WaitFor(StartCli(call));
}

}  // namespace vok::test
