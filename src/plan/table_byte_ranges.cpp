/*
 * Expresses partitions and GPT areas as byte offsets and lengths. TableByteRanges reads the
 * backup's place from the loaded header and appends the partitions, while GptAreaRanges works from
 * the geometry and the LBAs it is given. The lists are neither sorted nor merged.
 */
#include "plan/table_byte_ranges.h"

namespace quillet {

std::vector<ByteRange> TableByteRanges(const DriveState& s) {
  const uint64_t sector = s.sectorSize;
  const uint64_t arrayBytes = gpt::kArrayBytes;
  const uint64_t alternateLba = LoadLe64(s.gptHeader.data() + gpt::kAlternateLbaOffset);
  std::vector<ByteRange> ranges{{sector, sector + arrayBytes}};
  // The test keeps the subtraction from wrapping below 0; a header whose alternate LBA is that low
  // adds no backup range.
  if (alternateLba * sector >= arrayBytes) ranges.push_back({alternateLba * sector - arrayBytes, arrayBytes + sector});
  const std::vector<ByteRange> partitions = PartitionByteRanges(s.gptEntries.data(), s.sectorSize);
  ranges.insert(ranges.end(), partitions.begin(), partitions.end());
  return ranges;
}

std::vector<ByteRange> PartitionByteRanges(const uint8_t* entries, uint32_t sectorSize) {
  std::vector<ByteRange> ranges;
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* entry = gpt::Entry(entries, slot);
    // An inverted extent would make the unsigned length below wrap, so it is skipped like an empty
    // entry.
    if (gpt::IsEmpty(entry) || gpt::EndingLba(entry) < gpt::StartingLba(entry)) continue;
    ranges.push_back(
        {gpt::StartingLba(entry) * sectorSize, (gpt::EndingLba(entry) - gpt::StartingLba(entry) + 1) * sectorSize});
  }
  return ranges;
}

std::vector<ByteRange> GptAreaRanges(uint32_t sectorSize, uint64_t totalSectors,
                                     const std::vector<uint64_t>& backupLbas) {
  const gpt::Geometry geometry{sectorSize};
  std::vector<ByteRange> ranges{{0, geometry.PrimaryEnd() * sectorSize}};
  for (uint64_t lba : backupLbas) {
    // An LBA with fewer sectors in front of it than the array needs would put the array's start
    // below 0. With 512-byte sectors, 31 is skipped and 32 is the lowest accepted.
    if (lba < geometry.ArraySectors() || lba >= totalSectors) continue;
    ranges.push_back({geometry.BackupArrayLba(lba) * sectorSize, (geometry.ArraySectors() + 1) * sectorSize});
  }
  return ranges;
}

}  // namespace quillet
