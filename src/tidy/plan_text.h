#pragma once
// The plan of a tidy as lines of text: what `quillet-cli plan` prints, and
// what `tidy` shows on a terminal before it asks, and the details of the
// dialog's confirmation.
#include <string>

#include "tidy/tidy_preview.h"

namespace quillet {

// One line per move, per partition kept in place and per other change, then
// the room before and after; each line ends in "\n".
[[nodiscard]] std::string PlanText(const TidyPreview& preview);

}  // namespace quillet
