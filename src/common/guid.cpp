#include "common/guid.h"

namespace quillet {

bool IsZeroGuid(const uint8_t* bytes16) {
  for (int i = 0; i < 16; ++i)
    if (bytes16[i] != 0) return false;
  return true;
}

}  // namespace quillet
