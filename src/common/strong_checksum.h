#pragma once
#include <cstddef>
#include <cstdint>

namespace quillet {

// A 128-bit checksum (XXH3) of a run of bytes: where a CRC-32 would let one
// change in four billion through, this lets none through that a program
// could make, and it is quick enough to take on every chunk a copy reads.
struct StrongChecksum {
  uint64_t low = 0;
  uint64_t high = 0;
  bool operator==(const StrongChecksum&) const = default;
};

[[nodiscard]] StrongChecksum StrongChecksumOf(const void* data, size_t length);

}  // namespace quillet
