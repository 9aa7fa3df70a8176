#pragma once
// Both copies of the GPT as they stand on the drive: the primary header and
// entry array, and the backup header at AlternateLBA and its entry array. A tidy
// keeps the copies it last loaded or wrote and reads them again right before
// each table write: a program that takes no lock (a partitioning tool, or one
// writing a loop device's backing file) may have written them meanwhile, and
// its table must not be written over.
#include <array>
#include <cstdint>

#include "common/limits.h"
#include "common/outcome.h"
#include "drive/drive.h"
#include "gpt/disk_layout.h"

namespace quillet {

struct GptCopies {
  uint64_t backupLba = 0;  // AlternateLBA: where the backup header stands
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> primaryHeader{};
  alignas(kBufferAlign) std::array<uint8_t, gpt::kArrayBytes> primaryEntries{};
  alignas(kBufferAlign) std::array<uint8_t, gpt::kArrayBytes> backupEntries{};
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> backupHeader{};
};

// Reads both copies of a drive of `totalSectors` sectors, the backup header
// at `backupLba`, each entry array where its header says, past any cache.
// The failure is the failed read's own message.
Status ReadGptCopies(Drive& drive, uint32_t sectorSize, uint64_t totalSectors, uint64_t backupLba, GptCopies& copies);

// Whether the two hold the same bytes, each header sector compared whole.
[[nodiscard]] bool SameGptCopies(const GptCopies& a, const GptCopies& b, uint32_t sectorSize);

}  // namespace quillet
