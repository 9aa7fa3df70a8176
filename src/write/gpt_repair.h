#pragma once
// Repairs one GPT copy from the other. A tidy writes the two copies one after
// the other; when it is cut off between them, or something else damaged one,
// the drive is left with one copy firmware still boots from. Rebuilding the
// other copy from it lets the tidy run again and finish its job.
#include <cstdint>
#include <memory>
#include <string>

#include "common/limits.h"
#include "common/outcome.h"
#include "drive/drive.h"
#include "gpt/gpt_copy.h"
#include "gpt/header_images.h"
#include "inspect/drive_state.h"
#include "write/write_access.h"

namespace quillet {

// Reads a backup GPT at `lba` and checks it as firmware does ("EFI PART",
// HeaderSize, the header CRC, MyLBA = `lba`, the entry array's CRC where its
// PartitionEntryLBA says) and for the tidy's array of 128 entries of 128
// bytes; and that a primary rebuilt from it fits in front of its first
// usable LBA and, for a backup before the last LBA, that the copy written at
// the last LBA lies outside every partition. The failure is the load's
// message for the check that failed, or the failed read's own.
Status ReadValidBackupAt(Drive& drive, uint32_t sectorSize, uint64_t totalSectors, uint64_t lba, GptCopy& copy);

// After a load into `state` that failed on the primary GPT: the valid backup
// at the last LBA, else the valid backup at the broken primary's
// AlternateLBA (a drive that grew keeps it at its old end), or nullptr when
// there is none (or the load did not fail on the primary). A drive that does
// not open, or a read that failed where no valid backup was found, is the
// failure: it says nothing of the backup.
[[nodiscard]] Result<std::unique_ptr<GptCopy>> BackupForPrimaryRebuild(DriveOpener& opener, const DriveState& state);

// The line that tells the user the primary can be rebuilt from `backup`.
[[nodiscard]] std::string PrimaryRebuildHint(const DriveState& state, const GptCopy& backup);

// Whether `backup` stands before the drive's last LBA: the rebuild then
// writes it at the last LBA first.
[[nodiscard]] bool BackupBeforeLastLba(const DriveState& state, const GptCopy& backup);

// The in-use check over what a rebuild from `backup` writes and relies on,
// the writer's lock and the drive open for writing; taken before the
// question too, so that a refusal never follows a yes.
[[nodiscard]] Result<WriteAccess> TakeRebuildAccess(DriveOpener& opener, const DriveState& state,
                                                    const GptCopy& backup);

// Opens the drive of `state` for writing, checks that its size, sector 0 and
// the backup are what was read (`backup`), then writes the primary built from
// the backup, flushes it and reads it back. A backup before the last LBA is
// first written at the last LBA (AlternateLBA and LastUsableLBA made to fit)
// and read back; the old backup header is then cleared.
Status RebuildPrimaryFromBackup(DriveOpener& opener, const DriveState& state, const GptCopy& backup);

// Whether the backup at the loaded primary's AlternateLBA may be rewritten
// from it: the GPT areas lie on the drive apart from one another and from
// every partition, the primary array wherever its header says.
[[nodiscard]] bool BackupRewritable(const DriveState& state);

// Reads the primary GPT of `drive` again and checks it is the one loaded into
// `state`, then writes the backup built from it at its AlternateLBA, flushes
// it and reads it back.
Status RewriteBackupFromPrimary(Drive& drive, const DriveState& state);

}  // namespace quillet
