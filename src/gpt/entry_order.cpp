/*
 * Sorts the leading filled entries in place, moving whole 128-byte records so that each name and
 * GUID stays with its LBAs.
 */
#include "gpt/entry_order.h"

#include <cstring>

#include "gpt/disk_layout.h"

namespace quillet {

void SortEntriesByStart(uint8_t* entries) {
  uint8_t swap[gpt::kEntryBytes];
  for (int p = 0; p < gpt::kEntries; ++p) {
    uint8_t* a = gpt::Entry(entries, p);
    if (gpt::IsEmpty(a)) return;
    for (int q = p + 1; q < gpt::kEntries; ++q) {
      uint8_t* b = gpt::Entry(entries, q);
      if (gpt::IsEmpty(b)) break;
      // Starts 300, 100, 200 become 100, 300, 200 after the first pass.
      if (gpt::StartingLba(a) > gpt::StartingLba(b)) {
        std::memcpy(swap, a, gpt::kEntryBytes);
        std::memcpy(a, b, gpt::kEntryBytes);
        std::memcpy(b, swap, gpt::kEntryBytes);
      }
    }
  }
}

}  // namespace quillet
