#include "common/outcome.h"

#include <cstring>

#include "common/text.h"

namespace quillet {

std::string Failure::Text() const {
  if (!message) return moreLines;
  std::string text =
      std::string(message).find("%s") != std::string::npos ? Format(message, systemText.c_str()) : std::string(message);
  if (!moreLines.empty()) text += "\n" + moreLines;
  return text;
}

bool Failure::Is(const char* text) const { return message && text && std::strcmp(message, text) == 0; }

}  // namespace quillet
