#pragma once
// The plan of a tidy as lines of text: what `quillet-cli plan` prints, and
// what `tidy` shows on a terminal before it asks, and the details of the
// dialog's confirmation.
#include <string>

#include "plan/tidy_preview.h"
#include "tidy/undo_plan.h"

namespace quillet {

// One line per move, per partition kept in place, per partition whose slot
// the sorted new table changes and per other change, then the room before
// and after; each line ends in "\n".
[[nodiscard]] std::string PlanText(const TidyPreview& preview);

// The undo's plan: one line per partition that goes back (with its stop-over)
// or whose data already lies at its saved place, one per partition whose
// saved slot differs from its slot now, then the table's line.
[[nodiscard]] std::string UndoPlanText(const UndoPreview& preview);

// A move whose destination is its own place: shown as staying, though the
// tidy still carries it out by its rules.
[[nodiscard]] inline bool StaysInPlace(const PlannedMove& m) { return m.source == m.destination && !m.stopOver; }

// A partition said to lie behind the room at the end when there is no room
// at all: the lack of room is the cause to name.
[[nodiscard]] inline bool KeptForNoRoom(const TidyPreview& preview, const KeptPartition& k) {
  return k.reason == KeptReason::BeyondRoom && preview.roomBefore.sectors == 0;
}

}  // namespace quillet
