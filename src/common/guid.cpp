#include "common/guid.h"

#include <cctype>
#include <cstdio>

namespace quillet {

std::optional<Guid> ParseGuid(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  return GuidFromText(text);
}

std::string GuidToText(const Guid& g) {
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return out;
}

bool IsZeroGuid(const uint8_t* bytes16) {
  for (int i = 0; i < 16; ++i)
    if (bytes16[i] != 0) return false;
  return true;
}

}  // namespace quillet
