#pragma once
// The partitions whose slot in the table changes with a run: the tidy sorts
// the entries by start, so that firmware and tools list the partitions in
// disk order; the undo puts the saved order back.
#include <vector>

#include "plan/tidy_preview.h"

namespace quillet {

// A slot of the table as loaded and the slot of the same partition, by
// unique GUID, in the table the run ends with. Slot + 1 is the number Linux
// gives the partition.
struct Renumbering {
  int before;
  int after;
};

// Each partition of `preview`'s table as loaded whose slot changes, by slot
// as loaded; none when the run writes no table or keeps the loaded order.
// A partition the new table lacks has no new number and is left out.
[[nodiscard]] std::vector<Renumbering> RenumberedSlots(const TidyPreview& preview);

}  // namespace quillet
