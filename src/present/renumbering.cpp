#include "present/renumbering.h"

#include <array>
#include <cstring>

#include "gpt/disk_layout.h"
#include "gpt/entry_order.h"

namespace quillet {
namespace {

bool SameUniqueGuid(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a + gpt::kUniqueGuidOffset, b + gpt::kUniqueGuidOffset, 16) == 0;
}

}  // namespace

std::vector<Renumbering> RenumberedSlots(const TidyPreview& preview) {
  // A tidy with nothing to move writes the entries as loaded, unsorted.
  if (!preview.keepEntryOrder && preview.tableKeepsLoadedEntries) return {};
  std::array<uint8_t, gpt::kArrayBytes> final;
  std::memcpy(final.data(), preview.NewTableEntries(), gpt::kArrayBytes);
  // The run sorts the table it commits, as CommitGpt does.
  if (!preview.keepEntryOrder) SortEntriesByStart(final.data());
  std::array<bool, gpt::kEntries> taken{};
  std::vector<Renumbering> changes;
  for (int before = 0; before < gpt::kEntries; ++before) {
    const uint8_t* entry = gpt::Entry(preview.input.entries, before);
    if (gpt::IsEmpty(entry)) continue;
    // The first partition not yet matched: a GUID found twice keeps its order.
    for (int after = 0; after < gpt::kEntries; ++after) {
      const uint8_t* candidate = gpt::Entry(final.data(), after);
      if (taken[size_t(after)] || gpt::IsEmpty(candidate) || !SameUniqueGuid(entry, candidate)) continue;
      taken[size_t(after)] = true;
      if (after != before) changes.push_back({before, after});
      break;
    }
  }
  return changes;
}

}  // namespace quillet
