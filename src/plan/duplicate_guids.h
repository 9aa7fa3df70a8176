#pragma once
// Partitions that share one unique GUID. The undo matches partitions by
// their unique GUID, and firmware and Windows tell partitions apart by it:
// with two alike, a partition's data could go to the other's place.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/outcome.h"

namespace quillet {

// A line in `format` (slot, name, slot, name, GUID) for each used entry of
// the 128-entry `entries` whose unique GUID an earlier used entry has.
[[nodiscard]] std::vector<std::string> DuplicateGuidLines(const uint8_t* entries, const char* format);

// The tidy's refusal of a table with such entries; none when all differ.
[[nodiscard]] std::optional<Failure> DuplicateGuidRefusal(const uint8_t* entries);

}  // namespace quillet
