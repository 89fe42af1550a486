// The INI files are Windows-1252; text inside the program is UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vok {

// Encodes UTF-8 text as Windows-1252 bytes. Gives nullopt when the text is not valid UTF-8 or
// holds a character that Windows-1252 cannot represent.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);

// Decodes Windows-1252 bytes to UTF-8. The five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, so every byte string
// survives a round trip.
std::string Cp1252ToUtf8(std::string_view bytes);

// The message for a text that cannot be stored: names the text.
std::string NotRepresentableMessage(std::string_view utf8);

}  // namespace vok
