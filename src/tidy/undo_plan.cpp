#include "tidy/undo_plan.h"

#include <algorithm>
#include <cstring>

#include "res/messages.h"
#include "write/copy_sector_range.h"

namespace quillet {
namespace {

// Whether the `count` sectors at `a` and at `b` hold the same bytes; a
// positioning or a read that fails is the failure, as the copy reports it.
Result<bool> SameBytes(CopyUnits units, TransferBuffers& buffers, Drive& drive, uint64_t a, uint64_t b,
                       uint64_t count) {
  const uint32_t chunk = units.chunkSectors;
  uint8_t* const atA = buffers.ring[0].get();
  uint8_t* const atB = buffers.ring[1].get();
  const auto read = [&](uint64_t lba, uint8_t* into, uint32_t bytes) -> std::optional<Failure> {
    if (!drive.Position(lba * units.sectorSize))
      return DriveFailure(drive, FailureCode::ReadFailed, text::kSeekReadFailed);
    if (!drive.Read(into, bytes)) return DriveFailure(drive, FailureCode::ReadFailed, text::kReadPartitionFailed);
    return std::nullopt;
  };
  for (uint64_t done = 0; done < count;) {
    const uint32_t n = uint32_t(std::min<uint64_t>(chunk, count - done));
    const uint32_t bytes = n * units.sectorSize;
    if (std::optional<Failure> failed = read(a + done, atA, bytes)) return *failed;
    if (std::optional<Failure> failed = read(b + done, atB, bytes)) return *failed;
    if (std::memcmp(atA, atB, bytes) != 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

std::unique_ptr<UndoPreview> PreviewUndo(const DriveState& s, Drive& drive, const SavedTable& saved,
                                         TransferBuffers& buffers) {
  return PlanUndo(s, saved, [&](uint64_t a, uint64_t b, uint64_t count) {
    return SameBytes(CopyUnitsOf(s), buffers, drive, a, b, count);
  });
}

}  // namespace quillet
