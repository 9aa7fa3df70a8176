#pragma once
// The drive as loaded: which device, its sector size and derived values,
// copies of its partition tables as read, the free room at its end and the
// report. What a run moves data through is the run's own
// (write/transfer_buffers.h); what the dialog keeps beside it, the dialog's.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/limits.h"
#include "drive/drive.h"
#include "gpt/disk_layout.h"

namespace quillet {

enum class BackupGptOutcome;  // inspect/backup_gpt_check.h

// What the last load found. The header and entries of the record are this
// drive's only in Gpt: after any other load they may be another drive's.
enum class LoadState {
  NotLoaded,    // no load yet, or it stopped before the drive's size was known
  TableUnread,  // the size is known; sector 0 or the GPT did not read, or sector 0 is not understood
  None,         // sector 0 is empty: the report "[None]"
  Mbr,
  Gpt,               // a GPT that passed every check
  GptPrimaryBroken,  // a protective MBR whose primary GPT fails its own checks: the backup may still hold the table
};

struct DriveState {
  std::string statusText;  // the report, lines ending in CR LF
  int64_t totalSectors = 0;
  uint32_t sectorSize = 0;
  DiskGeometry geometry{};
  int64_t diskLength = 0;
  std::string devicePath;
  // The image format of the drive's bytes ("qcow2", ...); empty for a block
  // device or a raw image file.
  std::string format;
  // Whether the drive can give the storage of a range back (an image file):
  // a run then discards the places it vacated.
  bool givesStorageBack = false;
  uint32_t copyChunkSectors = 0;
  uint64_t tailRoomSectors = 0;
  uint64_t tailRoomLast = 0;
  // The first LBA above every partition: where the room at the end starts,
  // whatever the backup GPT's place.
  uint64_t tailBase = 0;
  uint64_t alignSectors = 0;
  uint64_t alignMask = ~uint64_t(0);
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> mbrSector{};
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> gptHeader{};
  alignas(kBufferAlign) std::array<uint8_t, gpt::kArrayBytes> gptEntries{};

  LoadState load = LoadState::NotLoaded;
  // Whether the last load offered the tidy (the state of the tidy button).
  bool tidyOffered = false;
  // The backup GPT at the primary's AlternateLBA as the last load found it
  // against the primary: what the plan says the run does with it. Nothing
  // when the load read no GPT.
  std::optional<BackupGptOutcome> backupGpt;

  // The sector count is the drive's: shown even when the load failed later.
  [[nodiscard]] bool SizeKnown() const { return load != LoadState::NotLoaded; }
};

}  // namespace quillet
