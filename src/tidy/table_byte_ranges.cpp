/*
 * Converts the loaded GPT's sector positions into byte offset and length pairs: primary, backup,
 * then used slots.
 */
#include "tidy/table_byte_ranges.h"

namespace quillet {

std::vector<ByteRange> TableByteRanges(const DriveState& s) {
  const uint64_t sector = s.sectorSize;
  const uint64_t arrayBytes = gpt::kArrayBytes;
  const uint64_t alternateLba = LoadLe64(s.gptHeader.data() + gpt::kAlternateLbaOffset);
  std::vector<ByteRange> ranges{{sector, sector + arrayBytes}};
  // A backup LBA with no room for the array before it would wrap the subtraction.
  if (alternateLba * sector >= arrayBytes) ranges.push_back({alternateLba * sector - arrayBytes, arrayBytes + sector});
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* entry = gpt::Entry(s.gptEntries.data(), slot);
    if (gpt::IsEmpty(entry) || gpt::EndingLba(entry) < gpt::StartingLba(entry)) continue;
    // The ending LBA is inclusive: 2048 to 4095 is 2048 sectors.
    ranges.push_back(
        {gpt::StartingLba(entry) * sector, (gpt::EndingLba(entry) - gpt::StartingLba(entry) + 1) * sector});
  }
  return ranges;
}

}  // namespace quillet
