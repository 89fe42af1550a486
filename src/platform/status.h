// The result of an operation whose failure is ordinary: a file that is gone, a refused name, a
// full disk.
//
// How failures are reported below the front ends:
//  - a primitive of the file layer (FileOps) gives the system's std::error_code, nothing more;
//  - every other function that can fail in an ordinary way gives a Status: ok, or the message the
//    user is to read, complete ("<path>: <reason>"), with the system's code behind it if any;
//  - vok::Error (store/error.h) is thrown only where the command in hand cannot go on;
//  - a command over many items gives one Outcome per item (project/commands.h).
// The front ends show a Status's message as it is: the GUI in its error box, the terminal on
// stderr (exit 1 for a refusal, 3 for a failure).
//
// Neither a Status nor a std::error_code of these functions can be dropped unnoticed: both are
// [[nodiscard]], and a call whose failure changes nothing for its caller (a best-effort removal
// of a temporary file) says so as static_cast<void>(...).
#pragma once

#include <string>
#include <system_error>
#include <utility>

namespace vok {

class [[nodiscard]] Status {
 public:
  // Ok.
  Status() = default;
  static Status Ok() { return Status(); }
  // The request itself is not allowed (a name outside the archive, an unmatched quote): nothing
  // was attempted.
  static Status Refused(std::string message) {
    return Status(Kind::Refused, std::move(message), {});
  }
  // The attempt failed; cause is the system's error behind it when there is one.
  static Status Failed(std::string message, std::error_code cause = {}) {
    return Status(Kind::Failed, std::move(message), cause);
  }
  // "<subject>: <the system's text for cause>", as the program names a file that failed.
  static Status SystemFailure(const std::string& subject, std::error_code cause) {
    return Failed(subject + ": " + cause.message(), cause);
  }

  bool ok() const { return kind_ == Kind::Ok; }
  bool refused() const { return kind_ == Kind::Refused; }
  // Empty when ok.
  const std::string& message() const { return message_; }
  // The system's error behind a failure; empty for ok, for a refusal and for a failure without
  // one.
  std::error_code code() const { return code_; }

 private:
  enum class Kind { Ok, Refused, Failed };
  Status(Kind kind, std::string message, std::error_code code)
      : kind_(kind), message_(std::move(message)), code_(code) {}

  Kind kind_ = Kind::Ok;
  std::string message_;
  std::error_code code_;
};

}  // namespace vok
