#pragma once
#include <cstdint>
#include <memory>

#include "common/limits.h"
#include "drive/drive.h"
#include "inspect/drive_state.h"

namespace quillet {

// How far a rewrite of the GPT got before it stopped.
struct GptWriteResult {
  const char* failure = nullptr;  // the message of the step that failed; nullptr on success
  bool primaryTouched = false;    // a write to the primary copy was issued
  bool primaryVerified = false;   // the new primary is on the medium and read back
};

// The header sectors of a table holding `entries`: the first 184 bytes of
// the loaded header with new CRCs, zero after them; the backup's with its
// own MyLBA, AlternateLBA, PartitionEntryLBA and header CRC.
struct GptHeaderImages {
  alignas(kBufferAlign) uint8_t primary[kMaxSectorSize] = {};
  alignas(kBufferAlign) uint8_t backup[kMaxSectorSize] = {};
};
void BuildHeaderImages(const uint8_t* loadedHeader, uint32_t sectorSize, const uint8_t* entries,
                       GptHeaderImages& images);

// Writes the primary copy (header and entry array at MyLBA), then the backup
// (entry array and header ending at AlternateLBA); each is flushed and read
// back before the next step.
[[nodiscard]] GptWriteResult WriteGptCopies(Drive& drive, const DriveState& state, const GptHeaderImages& images,
                                            const uint8_t* entries);

// Writes, flushes and reads back the primary copy only: `header` is a whole
// header sector exactly as it is to stand at MyLBA.
[[nodiscard]] GptWriteResult WritePrimaryCopy(Drive& drive, const DriveState& state, const uint8_t* header,
                                              const uint8_t* entries);

// Commits a tidy: sorts `newEntries` by StartingLBA, writes the primary and
// then the backup GPT with new CRCs, reads each back and compares, asks the
// kernel to read the new table and closes the drive. On a failure the drive
// stays open for the caller.
[[nodiscard]] GptWriteResult CommitGpt(DriveState& state, std::unique_ptr<Drive>& drive);

// The exchange sort by StartingLBA over the filled slots; the first empty
// slot ends it, equal starts keep their order.
void SortEntriesByStart(uint8_t* entries);

}  // namespace quillet
