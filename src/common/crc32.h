#pragma once
#include <cstddef>
#include <cstdint>

namespace quillet {

// CRC-32 of IEEE 802.3 as the GPT uses it: reflected polynomial 0xEDB88320,
// initial value 0xFFFFFFFF, result complemented.
uint32_t Crc32(const void* data, size_t length);

}  // namespace quillet
