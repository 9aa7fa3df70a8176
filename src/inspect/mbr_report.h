#pragma once
#include <cstdint>
#include <string>

namespace quillet {

// The report of an MBR drive: "[MBR]\r\n" and one line per entry up to the
// first entry whose first LBA is 0.
[[nodiscard]] std::string ListMbr(const uint8_t* mbrSector, uint32_t sectorSize);

// Whether sector 0 is a protective MBR (entry 0 of type 0xEE from LBA 1,
// entries 1 to 3 all zero).
[[nodiscard]] bool IsProtectiveMbr(const uint8_t* mbrSector);

}  // namespace quillet
