/*
 * Turns a Status into the exception that ends a command, a refusal as Refusal and any other
 * failure as Error, and builds the message texts the front ends show.
 */
#include "store/error.h"

namespace vok {

void ThrowIfFailed(const Status& status) {
  if (status.ok()) return;
  if (status.refused()) throw Refusal(status.message());
  throw Error(status.message());
}

std::string QuotedText(std::string_view text, char mark) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += mark;
  quoted += text;
  quoted += mark;
  return quoted;
}

std::string ErrorBoxText(const std::string& message) {
  // The cast makes bytes of 0x80 and up sort high, so a text ending in a UTF-8 character also gets
  // the stop, while one ending in ")" (0x29) stays as it is.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    std::string text = message;
    text.push_back('.');
    return text;
  }
  return message;
}

std::string UnableToWriteMessage(const std::string& fileName) {
  std::string text = "Unable to write to ";
  text += fileName;
  return text;
}

}  // namespace vok
