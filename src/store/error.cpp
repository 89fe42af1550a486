#include "store/error.h"

namespace vok {

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + ".";
  }
  return message;
}

std::string UnableToWriteMessage(const std::string& fileName) {
  return "Unable to write to " + fileName;
}

}  // namespace vok
