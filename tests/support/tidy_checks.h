#pragma once
// Checks shared by the tidy's tests: which GPT on an image is valid, and
// whether every partition it lists still holds the bytes it held before.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "disk_image.h"

namespace quillet::test {

struct TableOnDisk {
  bool primaryValid = false;
  bool backupValid = false;
  std::vector<uint8_t> entries;        // of the primary when valid, else of the backup; empty when neither is
  std::vector<uint8_t> backupEntries;  // empty when the backup is not valid
};

// A layout where every phase of the tidy has work: data first (slot 0), an
// ESP behind it that moves to the front, an OEM partition that moves into the
// free room at the end; all three hold a pattern. 512-byte sectors, at least
// 40 MiB.
void WriteFrontAndTailLayout(DiskImage& img);

// Checks signature, both CRCs and the entry geometry of each copy.
TableOnDisk ReadTable(const DiskImage& img);

// The bytes of each partition the valid table lists, by unique GUID.
using PartitionBytes = std::map<std::string, std::vector<uint8_t>>;
PartitionBytes SnapshotPartitions(const DiskImage& img);

// Fails the test when no table is valid, a partition is missing, or one holds
// other bytes than in `before`.
void ExpectPartitionsIntact(const DiskImage& img, const PartitionBytes& before);
// The same for the partitions a given entry array lists.
void ExpectPartitionsIntact(const DiskImage& img, const std::vector<uint8_t>& entries, const PartitionBytes& before);
// What the first of those checks that fails found; empty when all pass.
std::string WhereNotIntact(const DiskImage& img, const std::vector<uint8_t>& entries, const PartitionBytes& before);

// The places of the partitions in the valid table, by the slot their unique
// GUID had when DiskImage wrote it: {start, end} in table order.
struct Extent {
  int slot;
  uint64_t start;
  uint64_t end;
  bool operator==(const Extent&) const = default;
};
void PrintTo(const Extent& e, std::ostream* out);
std::vector<Extent> TableExtents(const DiskImage& img);

// "`part` of `whole`" in per cent, one decimal, as the interruption
// harnesses report their rows.
std::string Percent(int part, int whole);

}  // namespace quillet::test
