#pragma once
// Builds GPT entry arrays for tests and the fuzz targets: the one place that
// knows how a test partition is laid into an entry. Each entry's unique GUID
// tells the slot it was written to, so that a test can follow an entry
// through a sort or a tidy.
#include <cstdint>
#include <string>
#include <vector>

#include "common/guid.h"

namespace quillet::test {

struct GptPartition {
  Guid type;
  uint64_t start;
  uint64_t end;      // inclusive
  std::string name;  // UTF-8, stored as UTF-16LE
  int slot = -1;     // -1: the slot after the one before
  uint64_t attributes = 0;
};

// A 16 KiB array of 128 entries holding `parts`; the other slots are zero.
std::vector<uint8_t> BuildEntryArray(const std::vector<GptPartition>& parts);
// Writes one entry into `slot` of an array, replacing what was there.
void PutEntry(std::vector<uint8_t>& array, int slot, const GptPartition& part);
// The slot an entry was written to by PutEntry; -1 for an empty unique GUID.
int WrittenSlot(const uint8_t* entry);

}  // namespace quillet::test
