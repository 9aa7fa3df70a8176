#pragma once
// The plan of a tidy as lines of text: what `quillet-cli plan` prints, and
// what `tidy` shows on a terminal before it asks.
#include <string>

#include "tidy/tidy_preview.h"
#include "tidy/undo_plan.h"

namespace quillet {

// One line per move, per partition kept in place and per other change, then
// the room before and after; each line ends in "\n".
[[nodiscard]] std::string PlanText(const TidyPreview& preview);

// The undo's plan: one line per partition that goes back (with its stop-over)
// or whose data already lies at its saved place, then the table's line.
[[nodiscard]] std::string UndoPlanText(const UndoPreview& preview);

}  // namespace quillet
