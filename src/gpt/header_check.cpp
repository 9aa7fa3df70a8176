/*
 * Judges a GPT header from bytes already in memory, without reading a drive. The header's own
 * fields yield a GptHeaderFault, while the array's place and CRC are answered separately, as an
 * optional LBA and a bool. CheckGptHeaderFields returns the first fault it meets, so the order of
 * its tests decides which one is reported.
 */
#include "gpt/header_check.h"

#include <cstring>

#include "common/crc32.h"
#include "common/limits.h"
#include "gpt/disk_layout.h"
#include "gpt/header_crc.h"
#include "res/messages.h"

namespace quillet {

GptHeaderFault CheckGptHeaderFields(const uint8_t* header, uint32_t headerBytes, uint64_t lba) {
  if (std::memcmp(header + gpt::kSignatureOffset, "EFI PART", 8) != 0) return GptHeaderFault::NoSignature;
  // The CRC may cover no more than the bytes held.
  const uint32_t headerSize = LoadLe32(header + gpt::kHeaderSizeOffset);
  // Must come before the CRC, which reads HeaderSize bytes from the buffer: a larger value would
  // run past the bytes held.
  if (headerSize < gpt::kMinHeaderSize || headerSize > headerBytes || headerSize > kMaxSectorSize)
    return GptHeaderFault::HeaderSize;
  if (HeaderCrc(header) != LoadLe32(header + gpt::kHeaderCrcOffset)) return GptHeaderFault::HeaderCrc;
  if (LoadLe64(header + gpt::kMyLbaOffset) != lba) return GptHeaderFault::MyLba;
  if (LoadLe32(header + gpt::kEntryCountOffset) != uint32_t(gpt::kEntries) ||
      LoadLe32(header + gpt::kEntrySizeOffset) != uint32_t(gpt::kEntryBytes))
    return GptHeaderFault::EntryFormat;
  return GptHeaderFault::None;
}

bool EntryArrayCrcHolds(const uint8_t* header, const uint8_t* entries) {
  return Crc32(entries, gpt::kArrayBytes) == LoadLe32(header + gpt::kEntryArrayCrcOffset);
}

std::optional<uint64_t> EntryArrayLba(const uint8_t* header, uint32_t sectorSize, uint64_t totalSectors) {
  const uint64_t entryLba = LoadLe64(header + gpt::kEntryLbaOffset);
  // 32 sectors of 512 bytes, or 4 of 4096. With 1000 sectors of 512 bytes, an array at 968 just
  // fits and one at 969 does not. Testing entryLba > totalSectors first keeps the subtraction from
  // wrapping.
  const uint64_t arraySectors = gpt::Geometry{sectorSize}.ArraySectors();
  // Sector 0 holds the MBR; the array ends on the drive.
  if (entryLba < 1 || entryLba > totalSectors || totalSectors - entryLba < arraySectors) return std::nullopt;
  return entryLba;
}

const char* GptHeaderFaultText(GptHeaderFault fault) {
  switch (fault) {
    case GptHeaderFault::None:
      return nullptr;
    case GptHeaderFault::NoSignature:
    case GptHeaderFault::MyLba:
      return text::kUnknownPartition;
    case GptHeaderFault::HeaderSize:
    case GptHeaderFault::HeaderCrc:
      return text::kGptCrcInvalid;
    case GptHeaderFault::EntryFormat:
    case GptHeaderFault::ArrayPlace:
      return text::kUnsupportedPartition;
    case GptHeaderFault::ArrayCrc:
      return text::kGptEntriesCrcInvalid;
  }
  return text::kUnknownPartition;
}

}  // namespace quillet
