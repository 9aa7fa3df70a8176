#pragma once
// The two CRC fields of a GPT header: the header's own, over HeaderSize
// bytes with the field itself taken as zero, and the entry array's. Every
// header image the program writes is sealed here, and the one header check
// takes the header's CRC the same way.
#include <cstdint>

namespace quillet {

// The CRC of the first HeaderSize bytes of `header` with its CRC field taken
// as zero; `header` is not changed. HeaderSize must not exceed a sector.
[[nodiscard]] uint32_t HeaderCrc(const uint8_t* header);

// Fills in the CRC of the 128 × 128-byte `entries`, then the header's own.
void SealHeader(uint8_t* header, const uint8_t* entries);

// Zeroes the header's CRC field: the form in which the load keeps the
// header, as no CRC of it is ever written back unchanged.
void ClearHeaderCrc(uint8_t* header);

}  // namespace quillet
