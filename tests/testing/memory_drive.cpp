/*
 * Copies straight to and from the caller's vector, so drives opened on the same vector see each
 * other's writes at once.
 */
#include "testing/memory_drive.h"

#include <cstring>

namespace quillet::test {

bool MemoryDrive::QueryGeometry(DiskGeometry& geometry) {
  geometry = DiskGeometry{};
  geometry.bytesPerSector = sectorSize_;
  return true;
}

bool MemoryDrive::QueryLength(int64_t& lengthBytes) {
  lengthBytes = int64_t(bytes_.size());
  return true;
}

bool MemoryDrive::ReadAt(uint64_t byteOffset, void* buffer, uint32_t bytes) {
  // Tested before copying: a transfer crossing the end moves nothing, while one ending exactly
  // there succeeds.
  if (!Fits(byteOffset, bytes)) return false;
  std::memcpy(buffer, bytes_.data() + byteOffset, bytes);
  return true;
}

bool MemoryDrive::WriteAt(uint64_t byteOffset, const void* buffer, uint32_t bytes) {
  if (!Fits(byteOffset, bytes)) return false;
  std::memcpy(bytes_.data() + byteOffset, buffer, bytes);
  return true;
}

}  // namespace quillet::test
