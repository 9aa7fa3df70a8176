#pragma once
// UTF-8 to UTF-16, for writing partition names into test images the way
// other tools store them (UTF-16LE).
#include <string>

namespace quillet::test {

// Converts UTF-8 to UTF-16 code units; invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace quillet::test
