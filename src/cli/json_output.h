#pragma once
// The JSON forms of `quillet-cli report --json` and `plan --json`: one
// object, indented by two blanks, ending in a line feed.
#include <string>

#include "inspect/drive_state.h"
#include "plan/tidy_preview.h"

namespace quillet {

// The loaded drive `s` at `path`: its size, the table format and the
// partitions as the tables hold them.
[[nodiscard]] std::string ReportJson(const DriveState& s, const std::string& path);

// The plan the tidy would follow.
[[nodiscard]] std::string PlanJson(const TidyPreview& preview);

// The plan of a drive that offers no tidy: the same keys, empty.
[[nodiscard]] std::string NoPlanJson(uint32_t sectorSize);

}  // namespace quillet
