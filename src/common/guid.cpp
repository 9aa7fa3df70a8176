/*
 * Tests and prints GUIDs straight from their 16 stored bytes.
 */
#include "common/guid.h"

#include <cstdio>

namespace quillet {

bool IsZeroGuid(const uint8_t* bytes16) {
  for (int i = 0; i < 16; ++i)
    if (bytes16[i] != 0) return false;
  return true;
}

std::string GuidText(const uint8_t* g) {
  char out[37];
  // The first three fields are little-endian, so their bytes print in reverse: stored 28 73 2A C1
  // gives C12A7328.
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return out;
}

}  // namespace quillet
