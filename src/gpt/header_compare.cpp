/*
 * Compares raw header bytes in place, either as one span around the CRC field or field by field
 * for a primary and its backup.
 */
#include "gpt/header_compare.h"

#include <cstring>

#include "gpt/disk_layout.h"

namespace quillet {
namespace {

struct Field {
  int offset;
  int bytes;
};
constexpr int kRevisionOffset = 8;
// MyLBA, AlternateLBA, PartitionEntryLBA and the header CRC are absent because they differ between
// sound copies.
constexpr Field kSameInBoth[] = {
    {kRevisionOffset, 4},           {gpt::kHeaderSizeOffset, 4},    {gpt::kFirstUsableLbaOffset, 8},
    {gpt::kLastUsableLbaOffset, 8}, {gpt::kDiskGuidOffset, 16},     {gpt::kEntryCountOffset, 4},
    {gpt::kEntrySizeOffset, 4},     {gpt::kEntryArrayCrcOffset, 4},  // the two copies hold the same entries
};

}  // namespace

bool SameHeaderBesidesCrc(const uint8_t* a, const uint8_t* b, uint32_t bytes) {
  // The CRC field takes bytes 16 to 19. The length left is unsigned, so `bytes` must be at least
  // 20.
  constexpr uint32_t crcEnd = gpt::kHeaderCrcOffset + 4;
  return std::memcmp(a, b, gpt::kHeaderCrcOffset) == 0 && std::memcmp(a + crcEnd, b + crcEnd, bytes - crcEnd) == 0;
}

bool BackupMirrorsPrimary(const uint8_t* backup, const uint8_t* primary) {
  for (const Field& f : kSameInBoth)
    if (std::memcmp(backup + f.offset, primary + f.offset, size_t(f.bytes)) != 0) return false;
  return LoadLe64(backup + gpt::kAlternateLbaOffset) == LoadLe64(primary + gpt::kMyLbaOffset);
}

}  // namespace quillet
