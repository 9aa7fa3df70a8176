#pragma once
// The order of the entries in the table the tidy writes.
#include <cstdint>

namespace quillet {

// The exchange sort by StartingLBA over the filled slots of the 128 × 128
// bytes of `entries`; the first empty slot ends it, equal starts keep their
// order.
void SortEntriesByStart(uint8_t* entries);

}  // namespace quillet
