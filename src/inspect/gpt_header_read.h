#pragma once
// One GPT header and its entry array read from the drive and judged by the
// one header check (gpt/header_check.h).
#include <cstdint>
#include <optional>

#include "common/outcome.h"
#include "drive/drive.h"
#include "gpt/header_check.h"

namespace quillet {

struct GptHeaderRead {
  GptHeaderFault fault = GptHeaderFault::None;
  // A read that failed, with its message and the system's reason: it says
  // nothing of the table.
  std::optional<Failure> readFailure;
  [[nodiscard]] bool Valid() const { return !readFailure && fault == GptHeaderFault::None; }
};

// Reads the header sector at `lba` into `header` (as read, CRC kept) and,
// when its own fields hold and its array lies on the drive, the entry array
// at its PartitionEntryLBA into `entries` (else `entries` is zeroed). Both
// buffers are aligned for reads past the cache; `header` holds a sector,
// `entries` 16 KiB.
[[nodiscard]] GptHeaderRead ReadGptHeaderAt(Drive& drive, uint32_t sectorSize, uint64_t totalSectors, uint64_t lba,
                                            uint8_t* header, uint8_t* entries);

}  // namespace quillet
