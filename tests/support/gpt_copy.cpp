/*
 * Reads one header sector, then the entry array it points to, and returns that array only when
 * both pass their checks. Order matters: HeaderSize is bounded to the sector before the CRC runs
 * over that many bytes, and the entry LBA is followed only once that CRC has matched.
 */
#include "gpt_copy.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "gpt/disk_layout.h"

namespace quillet::test {

std::optional<std::vector<uint8_t>> ValidGptCopy(const ReadAt& read, uint32_t sectorSize, uint64_t lba) {
  std::optional<std::vector<uint8_t>> header = read(lba * sectorSize, sectorSize);
  if (!header || std::memcmp(header->data(), "EFI PART", 8) != 0) return std::nullopt;
  uint8_t* h = header->data();
  const uint32_t headerSize = LoadLe32(h + gpt::kHeaderSizeOffset);
  if (headerSize < gpt::kMinHeaderSize || headerSize > sectorSize) return std::nullopt;
  const uint32_t crc = LoadLe32(h + gpt::kHeaderCrcOffset);
  // The CRC is computed with its own field zeroed, so the stored value is taken out first.
  StoreLe32(h + gpt::kHeaderCrcOffset, 0);
  if (Crc32(h, headerSize) != crc || LoadLe64(h + gpt::kMyLbaOffset) != lba) return std::nullopt;
  if (LoadLe32(h + gpt::kEntryCountOffset) != gpt::kEntries || LoadLe32(h + gpt::kEntrySizeOffset) != gpt::kEntryBytes)
    return std::nullopt;
  std::optional<std::vector<uint8_t>> entries = read(LoadLe64(h + gpt::kEntryLbaOffset) * sectorSize, gpt::kArrayBytes);
  if (!entries || Crc32(entries->data(), entries->size()) != LoadLe32(h + gpt::kEntryArrayCrcOffset))
    return std::nullopt;
  return entries;
}

}  // namespace quillet::test
