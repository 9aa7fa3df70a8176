#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/limits.h"
#include "common/outcome.h"
#include "drive/drive.h"
#include "gpt/header_images.h"
#include "inspect/drive_state.h"
#include "plan/backup_move_writes.h"
#include "write/progress.h"

namespace quillet {

// How far a rewrite of the GPT got before it stopped.
struct GptWriteResult {
  // The step that failed, with the system's reason; nothing on success.
  std::optional<Failure> failure;
  bool primaryTouched = false;   // a write to the primary copy was issued
  bool primaryVerified = false;  // the new primary is on the medium and read back
  bool backupTouched = false;    // a write to the backup copy may have been issued
  // For a table that moves its backup to the last LBA:
  bool movedBackupTouched = false;   // a write to the backup at the last LBA was issued
  bool movedBackupVerified = false;  // that backup is on the medium and read back
  // The table is written, but a step after it failed: the old backup header
  // (in free space, outside every partition) was not cleared, or the
  // protective MBR not fitted to the drive.
  std::optional<Failure> note;
};

// Writes the primary copy (the header at MyLBA, its entry array at its
// PartitionEntryLBA), then the backup (its entry array at its
// PartitionEntryLBA, its header at AlternateLBA); each is flushed and read
// back before the next step.
//
// With `oldBackupLba` (not 0) the table moves its backup from there to the
// AlternateLBA of `images`, the last LBA: the backup goes first, because
// while the primary is rewritten firmware and the kernel look for a valid
// backup at the last LBA. After the primary, one sector of zeros goes over
// the old backup header, unless a partition of `entries` or the new backup
// holds that sector, so that no stale GPT header is left in free space; and
// a protective MBR that covered the drive up to the old backup is made to
// cover it up to the new one. `phases`, when given, hears each copy's write
// and read-back begin.
[[nodiscard]] GptWriteResult WriteGptCopies(Drive& drive, const DriveState& state, const GptHeaderImages& images,
                                            const uint8_t* entries, uint64_t oldBackupLba = 0,
                                            TidyProgress* phases = nullptr);

// Writes, flushes and reads back the primary copy only: `header` is a whole
// header sector exactly as it is to stand at MyLBA.
[[nodiscard]] GptWriteResult WritePrimaryCopy(Drive& drive, const DriveState& state, const uint8_t* header,
                                              const uint8_t* entries);

// Writes, flushes and reads back the backup copy only: `header` is a whole
// header sector as it is to stand at its MyLBA, the entry array in front of it.
[[nodiscard]] GptWriteResult WriteBackupCopy(Drive& drive, const DriveState& state, const uint8_t* header,
                                             const uint8_t* entries);

// Commits a tidy: sorts `entries` by StartingLBA in place (unless `sort` is
// false), writes both GPT copies
// built from `baseHeader` with new CRCs, primary first, reads each back and
// compares and asks the kernel to read the new table. The drive stays open
// for the caller, whose run may have a last step.
[[nodiscard]] GptWriteResult CommitGpt(DriveState& state, std::unique_ptr<Drive>& drive, const uint8_t* baseHeader,
                                       uint8_t* entries, bool sort = true, TidyProgress* phases = nullptr);

}  // namespace quillet
