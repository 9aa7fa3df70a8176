#pragma once
// The name of a table row in ctest's listing, made of its label:
// "primary read-back: header read" -> PrimaryReadBackHeaderRead.
#include <cctype>
#include <string>
#include <string_view>

namespace quillet::test {

inline std::string CaseName(std::string_view label) {
  std::string name;
  bool wordStart = true;
  for (const char c : label) {
    const bool alnum = std::isalnum(static_cast<unsigned char>(c));
    if (alnum) name += wordStart ? char(std::toupper(static_cast<unsigned char>(c))) : c;
    wordStart = !alnum;
  }
  return name;
}

}  // namespace quillet::test
