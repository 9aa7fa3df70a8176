/*
 * Computes and stores the header's CRC fields, working on a zeroed copy so that checking leaves
 * the header untouched.
 */
#include "gpt/header_crc.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/crc32.h"
#include "common/limits.h"
#include "gpt/disk_layout.h"

namespace quillet {

uint32_t HeaderCrc(const uint8_t* header) {
  // The cap keeps the copy inside the local buffer.
  const uint32_t headerSize = std::min(LoadLe32(header + gpt::kHeaderSizeOffset), kMaxSectorSize);
  std::array<uint8_t, kMaxSectorSize> zeroed{};
  std::memcpy(zeroed.data(), header, headerSize);
  ClearHeaderCrc(zeroed.data());
  return Crc32(zeroed.data(), headerSize);
}

void SealHeader(uint8_t* header, const uint8_t* entries) {
  // Stored first, because the header's CRC covers this field.
  StoreLe32(header + gpt::kEntryArrayCrcOffset, Crc32(entries, gpt::kArrayBytes));
  StoreLe32(header + gpt::kHeaderCrcOffset, HeaderCrc(header));
}

void ClearHeaderCrc(uint8_t* header) { StoreLe32(header + gpt::kHeaderCrcOffset, 0); }

}  // namespace quillet
