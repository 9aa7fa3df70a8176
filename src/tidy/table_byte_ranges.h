#pragma once
// The bytes of the loaded table that the in-use check looks at before a run:
// something using them while the tidy moves or rewrites them would lose its
// writes or see a table change under it.
#include <vector>

#include "inspect/drive_state.h"
#include "platform/drive_in_use.h"

namespace quillet {

// Each used partition, the primary GPT (LBA 1 and its entry array) and the
// backup (its entry array and header).
[[nodiscard]] std::vector<ByteRange> TableByteRanges(const DriveState& state);

}  // namespace quillet
