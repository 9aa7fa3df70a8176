/*
 * Compares a drive with the record made at load, from the cheapest facts on: sector size and
 * length, then sector 0, the header at LBA 1 and the entry array behind it. One aligned buffer
 * serves the three reads, so whatever is needed later is copied out before the next read
 * overwrites it. The first difference ends the check as a changed drive, while a call that fails
 * reports its own message.
 */
#include "tidy/drive_recheck.h"

#include <array>
#include <cstring>

#include "common/crc32.h"
#include "res/messages.h"

namespace quillet {

Status CheckDriveUnchangedSinceLoad(Drive& drive, const DriveState& s, TableOnDrive& table) {
  const Status changed = Status::Fail(FailureCode::DriveChanged, text::kDriveChangedSinceLoad);
  DiskGeometry geometry{};
  int64_t length = 0;
  if (!drive.QueryGeometry(geometry) || !drive.QueryLength(length))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kDriveInfoFailed);
  if (geometry.bytesPerSector != s.sectorSize || length != s.diskLength) return changed;

  const uint32_t sector = s.sectorSize;
  alignas(kBufferAlign) std::array<uint8_t, gpt::kArrayBytes> read{};  // aligned for reads past the cache
  uint8_t* buffer = read.data();
  if (!drive.Position(0)) return DriveFailure(drive, FailureCode::ReadFailed, text::kSeekReadFailed);
  if (!drive.Read(buffer, sector)) return DriveFailure(drive, FailureCode::ReadFailed, text::kReadSector0Failed);
  if (std::memcmp(buffer, s.mbrSector.data(), sector) != 0) return changed;

  if (!drive.Position(sector)) return DriveFailure(drive, FailureCode::ReadFailed, text::kSeekReadFailed);
  if (!drive.Read(buffer, sector)) return DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptFailed);
  // Copied before the CRC field is zeroed below, so the caller gets the header as read. A later
  // mismatch leaves `table` half filled, so it counts only on success.
  std::memcpy(table.header.data(), buffer, sector);
  // The record keeps the header with its CRC field zeroed, as the check at
  // load left it; the CRC read now must still hold for the header read now.
  uint8_t* header = buffer;
  const uint32_t storedCrc = LoadLe32(header + gpt::kHeaderCrcOffset);
  const uint32_t headerSize = LoadLe32(header + gpt::kHeaderSizeOffset);
  StoreLe32(header + gpt::kHeaderCrcOffset, 0);
  // The size test stands before Crc32, so that an oversized headerSize cannot carry the checksum
  // past the sector just read.
  if (std::memcmp(header, s.gptHeader.data(), sector) != 0 || headerSize > sector ||
      Crc32(header, headerSize) != storedCrc)
    return changed;

  // No seek is needed: the header read left the position at LBA 2, byte 1024 with 512-byte
  // sectors.
  if (!drive.Read(buffer, gpt::kArrayBytes))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kReadGptEntriesFailed);
  if (std::memcmp(buffer, s.gptEntries.data(), gpt::kArrayBytes) != 0) return changed;
  std::memcpy(table.entries.data(), buffer, gpt::kArrayBytes);
  return {};
}

}  // namespace quillet
