#include "tidy/drive_recheck.h"

#include <cstring>

#include "common/crc32.h"
#include "res/messages.h"

namespace quillet {

Status CheckDriveUnchangedSinceLoad(Drive& drive, const DriveState& s, TableOnDrive& table) {
  const char* changed = text::kDriveChangedSinceLoad;
  DiskGeometry geometry{};
  int64_t length = 0;
  if (!drive.QueryGeometry(geometry) || !drive.QueryLength(length)) return Status::Fail(text::kDriveInfoFailed);
  if (geometry.bytesPerSector != s.sectorSize || length != s.diskLength) return Status::Fail(changed);

  const uint32_t sector = s.sectorSize;
  uint8_t* buffer = s.verifyBuffer.get();  // aligned for reads past the cache
  if (!drive.Position(0)) return Status::Fail(text::kSeekReadFailed);
  if (!drive.Read(buffer, sector)) return Status::Fail(text::kReadSector0Failed);
  if (std::memcmp(buffer, s.mbrSector.data(), sector) != 0) return Status::Fail(changed);

  if (!drive.Position(sector)) return Status::Fail(text::kSeekReadFailed);
  if (!drive.Read(buffer, sector)) return Status::Fail(text::kReadGptFailed);
  std::memcpy(table.header.data(), buffer, sector);
  // The record keeps the header with its CRC field zeroed, as the check at
  // load left it; the CRC read now must still hold for the header read now.
  uint8_t* header = buffer;
  const uint32_t storedCrc = LoadLe32(header + gpt::kHeaderCrcOffset);
  const uint32_t headerSize = LoadLe32(header + gpt::kHeaderSizeOffset);
  StoreLe32(header + gpt::kHeaderCrcOffset, 0);
  if (std::memcmp(header, s.gptHeader.data(), sector) != 0 || headerSize > sector ||
      Crc32(header, headerSize) != storedCrc)
    return Status::Fail(changed);

  if (!drive.Read(buffer, gpt::kArrayBytes)) return Status::Fail(text::kReadGptEntriesFailed);
  if (std::memcmp(buffer, s.gptEntries.data(), gpt::kArrayBytes) != 0) return Status::Fail(changed);
  std::memcpy(table.entries.data(), buffer, gpt::kArrayBytes);
  return {};
}

}  // namespace quillet
