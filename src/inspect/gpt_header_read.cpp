/*
 * Reads a GPT header, checks its fields, then follows it to the entry array and checks that
 * array's CRC. The first failure ends the read, kept either as a read failure or as a fault of the
 * table.
 */
#include "inspect/gpt_header_read.h"

#include <cstring>

#include "gpt/disk_layout.h"
#include "res/messages.h"

namespace quillet {

GptHeaderRead ReadGptHeaderAt(Drive& drive, uint32_t sectorSize, uint64_t totalSectors, uint64_t lba, uint8_t* header,
                              uint8_t* entries) {
  GptHeaderRead read;
  // Zeroed before the first early return, so entries of an earlier load cannot pass for this
  // header's.
  std::memset(entries, 0, gpt::kArrayBytes);
  if (!drive.Position(lba * sectorSize)) {
    read.readFailure = DriveFailure(drive, FailureCode::ReadFailed, text::kSeekReadFailed);
    return read;
  }
  if (!drive.Read(header, sectorSize)) {
    read.readFailure = DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptFailed);
    return read;
  }
  read.fault = CheckGptHeaderFields(header, sectorSize, lba);
  if (read.fault != GptHeaderFault::None) return read;
  // The array's address is used only after the header's fields hold; LBA 2 with 512-byte sectors
  // gives byte offset 1024.
  const std::optional<uint64_t> entryLba = EntryArrayLba(header, sectorSize, totalSectors);
  if (!entryLba) {
    read.fault = GptHeaderFault::ArrayPlace;
    return read;
  }
  if (!drive.Position(*entryLba * sectorSize)) {
    read.readFailure = DriveFailure(drive, FailureCode::ReadFailed, text::kSeekReadFailed);
    return read;
  }
  if (!drive.Read(entries, gpt::kArrayBytes)) {
    read.readFailure = DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptEntriesFailed);
    return read;
  }
  if (!EntryArrayCrcHolds(header, entries)) read.fault = GptHeaderFault::ArrayCrc;
  return read;
}

}  // namespace quillet
