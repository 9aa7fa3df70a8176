#include "write/drive_recheck.h"

#include <array>
#include <cstring>

#include "gpt/header_compare.h"
#include "inspect/gpt_header_read.h"
#include "res/messages.h"

namespace quillet {

Status CheckDriveUnchangedSinceLoad(Drive& drive, const DriveState& s, GptCopy& table) {
  const Status changed = Status::Fail(FailureCode::DriveChanged, text::kDriveChangedSinceLoad);
  DiskGeometry geometry{};
  int64_t length = 0;
  if (!drive.QueryGeometry(geometry) || !drive.QueryLength(length))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kDriveInfoFailed);
  if (geometry.bytesPerSector != s.sectorSize || length != s.diskLength) return changed;

  const uint32_t sector = s.sectorSize;
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> read{};  // aligned for reads past the cache
  uint8_t* buffer = read.data();
  if (!drive.Position(0)) return DriveFailure(drive, FailureCode::ReadFailed, text::kSeekReadFailed);
  if (!drive.Read(buffer, sector)) return DriveFailure(drive, FailureCode::ReadFailed, text::kReadSector0Failed);
  if (std::memcmp(buffer, s.mbrSector.data(), sector) != 0) return changed;

  // The header and the array where it says, judged as at load.
  const GptHeaderRead again =
      ReadGptHeaderAt(drive, sector, uint64_t(s.totalSectors), 1, table.header.data(), table.entries.data());
  if (again.readFailure) return *again.readFailure;
  if (!again.Valid()) return changed;
  // The record keeps the header with its CRC field zeroed, as the check at
  // load left it.
  if (!SameHeaderBesidesCrc(table.header.data(), s.gptHeader.data(), sector) || table.entries != s.gptEntries)
    return changed;
  return {};
}

}  // namespace quillet
