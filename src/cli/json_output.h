#pragma once
// The JSON forms of `quillet-cli report --json` and `plan --json`: one
// object, indented by two blanks, ending in a line feed.
#include <string>

#include "inspect/drive_state.h"
#include "plan/tidy_preview.h"

namespace quillet {

// What the "imageFormat" key says of a drive: QEMU's name of its image
// format, or "raw" for a block device or a raw file (an empty FormatName).
[[nodiscard]] std::string ImageFormatWord(const std::string& formatName);

// The loaded drive `s` at `path`: its size, its image format, the table
// format and the partitions as the tables hold them.
[[nodiscard]] std::string ReportJson(const DriveState& s, const std::string& path);

// The plan the tidy would follow on a drive in `imageFormat` (FormatName()).
[[nodiscard]] std::string PlanJson(const TidyPreview& preview, const std::string& imageFormat);

// The plan of a drive that offers no tidy: the same keys, empty.
[[nodiscard]] std::string NoPlanJson(uint32_t sectorSize, const std::string& imageFormat);

}  // namespace quillet
