#pragma once
#include <cstdint>
#include <string>

#include "gpt/protective_mbr.h"

namespace quillet {

// The report of an MBR drive: "[MBR]\r\n" and one line per entry up to the
// first entry whose first LBA is 0.
[[nodiscard]] std::string ListMbr(const uint8_t* mbrSector, uint32_t sectorSize);

}  // namespace quillet
