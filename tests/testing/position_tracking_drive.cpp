/*
 * Passes each call to the derived class's hook and updates the position only after the hook
 * succeeds, so transfers follow on: 512 bytes read at 512 leave it at 1024.
 */
#include "testing/position_tracking_drive.h"

namespace quillet::test {

bool PositionTrackingDrive::Position(uint64_t byteOffset) {
  if (!PositionAt(byteOffset)) return false;
  position_ = byteOffset;
  return true;
}

bool PositionTrackingDrive::Read(void* buffer, uint32_t bytes) {
  if (!ReadAt(position_, buffer, bytes)) return false;
  position_ += bytes;
  return true;
}

bool PositionTrackingDrive::Write(const void* buffer, uint32_t bytes) {
  if (!WriteAt(position_, buffer, bytes)) return false;
  position_ += bytes;
  return true;
}

}  // namespace quillet::test
