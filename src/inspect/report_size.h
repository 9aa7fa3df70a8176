#pragma once
// The size column of the partition report, and of every other front end
// that shows sizes as the report does.
#include <cstdint>

namespace quillet {

// `sectors` of `sectorSize` bytes in whole MB (MiB), rounded down, cut to 32
// bits as the report's field is.
inline uint32_t ReportSizeMB(uint64_t sectors, uint32_t sectorSize) {
  return uint32_t(sectors * (sectorSize / 256) / 4096);
}

}  // namespace quillet
