#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gpt/protective_mbr.h"

namespace quillet {

// One entry of an MBR as the report lists it.
struct MbrEntry {
  int slot = 0;  // 0 to 3
  uint8_t type = 0;
  uint32_t firstLba = 0;
  uint32_t sectorCount = 0;
  // Modulo 2^32, as stored.
  [[nodiscard]] uint32_t LastLba() const { return firstLba + sectorCount - 1; }
};

// The entries the report lists: those up to the first whose first LBA is 0.
[[nodiscard]] std::vector<MbrEntry> MbrEntries(const uint8_t* mbrSector);

// The report of an MBR drive: "[MBR]\r\n" and one line per entry listed.
[[nodiscard]] std::string ListMbr(const uint8_t* mbrSector, uint32_t sectorSize);

}  // namespace quillet
