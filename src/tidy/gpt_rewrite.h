#pragma once
#include <memory>

#include "drive/drive.h"
#include "inspect/dialog_context.h"

namespace quillet {

// Commits a tidy: sorts `newEntries` by StartingLBA, writes the primary and
// then the backup GPT with new CRCs, reads each back and compares, closes the
// drive and loads it again. Writes nothing and warns when nothing moved.
// True only when both copies were written, flushed and verified.
bool CommitGpt(DialogContext& ctx, std::unique_ptr<Drive> drive, bool moved);

// The exchange sort by StartingLBA over the filled slots; the first empty
// slot ends it, equal starts keep their order.
void SortEntriesByStart(uint8_t* entries);

}  // namespace quillet
