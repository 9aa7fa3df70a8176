/*
 * Takes the checksum with xxHash's one-shot call and keeps both 64-bit halves.
 */
#include "common/strong_checksum.h"

#include <xxhash.h>

namespace quillet {

StrongChecksum StrongChecksumOf(const void* data, size_t length) {
  const XXH128_hash_t h = XXH3_128bits(data, length);
  return {h.low64, h.high64};
}

}  // namespace quillet
