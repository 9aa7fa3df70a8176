#pragma once
// The protective MBR in sector 0 of a GPT drive.
#include <cstdint>

namespace quillet {

// Whether sector 0 is a protective MBR (entry 0 of type 0xEE from LBA 1,
// entries 1 to 3 all zero).
[[nodiscard]] bool IsProtectiveMbr(const uint8_t* mbrSector);

// Makes the protective MBR in `sector` cover the drive up to `newLastLba`
// when it covered it up to `oldLastLba`; false when it stays as it is.
bool FitProtectiveMbr(uint8_t* sector, uint64_t oldLastLba, uint64_t newLastLba);

}  // namespace quillet
