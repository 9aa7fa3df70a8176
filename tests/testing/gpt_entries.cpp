/*
 * Lays test partitions into GPT entries in memory: BuildEntryArray picks a slot for each
 * partition, PutEntry rewrites that entry whole, and WrittenSlot reads the original slot back from
 * the unique GUID after the entry has moved.
 */
#include "testing/gpt_entries.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/text.h"
#include "gpt/disk_layout.h"
#include "testing/utf16_text.h"

namespace quillet::test {

std::vector<uint8_t> BuildEntryArray(const std::vector<GptPartition>& parts) {
  std::vector<uint8_t> array(gpt::kArrayBytes, 0);
  int next = 0;
  for (const GptPartition& p : parts) {
    // An explicit slot also moves the running one: slots -1, 5, -1 land in 0, 5, 6.
    const int slot = p.slot >= 0 ? p.slot : next;
    next = slot + 1;
    PutEntry(array, slot, p);
  }
  return array;
}

void PutEntry(std::vector<uint8_t>& array, int slot, const GptPartition& part) {
  uint8_t* e = gpt::Entry(array.data(), slot);
  std::memset(e, 0, gpt::kEntryBytes);
  std::memcpy(e + gpt::kTypeGuidOffset, part.type.data(), 16);
  // The first byte tells the slot; the rest only make the GUID look like one.
  e[gpt::kUniqueGuidOffset] = uint8_t(slot + 1);
  for (int i = 1; i < 16; ++i) e[gpt::kUniqueGuidOffset + i] = uint8_t(0x11 * (slot + 1) + i);
  StoreLe64(e + gpt::kStartingLbaOffset, part.start);
  StoreLe64(e + gpt::kEndingLbaOffset, part.end);
  StoreLe64(e + gpt::kAttributesOffset, part.attributes);
  const std::u16string units = Utf8ToUtf16(part.name);
  // A longer name is cut at kNameUnits; a shorter one ends in the zeros left by the memset.
  for (size_t i = 0; i < units.size() && i < size_t(gpt::kNameUnits); ++i) {
    e[gpt::kNameOffset + 2 * i] = uint8_t(units[i]);
    e[gpt::kNameOffset + 2 * i + 1] = uint8_t(units[i] >> 8);
  }
}

int WrittenSlot(const uint8_t* entry) { return int(entry[gpt::kUniqueGuidOffset]) - 1; }

}  // namespace quillet::test
