/*
 * Compares partitions on an image before and after a tidy. A snapshot taken first maps each unique
 * GUID to the partition's bytes; later checks look partitions up by that GUID, so a partition may
 * change its place or slot and still match, but not its size or content. The table comes from the
 * primary GPT, or from the backup when the primary is not valid.
 */
#include "tidy_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>

#include "common/byte_order.h"
#include "common/crc32.h"
#include "common/guid.h"
#include "gpt/disk_layout.h"
#include "gpt_copy.h"
#include "guid_text.h"

namespace quillet::test {
namespace {

// The entries of the GPT copy whose header is at `lba`, when it checks out.
bool ValidCopy(const DiskImage& img, uint64_t lba, std::vector<uint8_t>& entries) {
  // A header that points outside the image gets no bytes here instead of a read past its end.
  const ReadAt read = [&img](uint64_t offset, size_t bytes) -> std::optional<std::vector<uint8_t>> {
    if (offset + bytes > img.TotalSectors() * img.SectorSize()) return std::nullopt;
    return img.Read(offset, bytes);
  };
  auto found = ValidGptCopy(read, img.SectorSize(), lba);
  // Entries are set only on success; ReadTable relies on an invalid copy leaving its array empty.
  if (found) entries = std::move(*found);
  return found.has_value();
}

std::string Key(const uint8_t* entry) {
  return GuidToText(*reinterpret_cast<const Guid*>(entry + gpt::kUniqueGuidOffset));
}

}  // namespace

void WriteFrontAndTailLayout(DiskImage& img) {
  // With 512-byte sectors u is 1 MiB. The ESP has 5u + 7 sectors and the OEM partition u + 100, so
  // neither length is a whole number of MiB.
  constexpr uint64_t u = 2048;
  img.WriteGpt(
      {{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 12 * u, 17 * u + 6, "esp"}, {kOem, 18 * u, 19 * u + 99, "oem"}});
  img.FillPattern(8 * u, 12 * u, 5);
}

TableOnDisk ReadTable(const DiskImage& img) {
  TableOnDisk t;
  t.primaryValid = ValidCopy(img, 1, t.entries);
  t.backupValid = ValidCopy(img, img.LastLba(), t.backupEntries);
  if (!t.primaryValid) t.entries = t.backupEntries;
  return t;
}

PartitionBytes SnapshotPartitions(const DiskImage& img) {
  const TableOnDisk t = ReadTable(img);
  PartitionBytes bytes;
  // With no valid table the loop does not run, and the snapshot is empty.
  for (int slot = 0; slot < gpt::kEntries && !t.entries.empty(); ++slot) {
    const uint8_t* e = gpt::Entry(t.entries.data(), slot);
    // The ending LBA is inclusive, hence the + 1: 2048..4095 is 2048 sectors.
    if (!gpt::IsEmpty(e))
      bytes[Key(e)] = img.ReadSectors(gpt::StartingLba(e), gpt::EndingLba(e) - gpt::StartingLba(e) + 1);
  }
  return bytes;
}

void ExpectPartitionsIntact(const DiskImage& img, const PartitionBytes& before) {
  const TableOnDisk t = ReadTable(img);
  // ASSERT returns from this function only; the calling test goes on.
  ASSERT_FALSE(t.entries.empty()) << "neither GPT is valid";
  ExpectPartitionsIntact(img, t.entries, before);
}

void ExpectPartitionsIntact(const DiskImage& img, const std::vector<uint8_t>& entries, const PartitionBytes& before) {
  EXPECT_EQ(WhereNotIntact(img, entries, before), "");
}

std::string WhereNotIntact(const DiskImage& img, const std::vector<uint8_t>& entries, const PartitionBytes& before) {
  // Checked first because the loop below indexes all the slots of the array.
  if (entries.size() != size_t(gpt::kArrayBytes)) return "no entry array";
  size_t listed = 0;
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* e = gpt::Entry(entries.data(), slot);
    if (gpt::IsEmpty(e)) continue;
    ++listed;
    const auto it = before.find(Key(e));
    const std::string where = "slot " + std::to_string(slot);
    if (it == before.end()) return where + " lists a partition that was not there";
    const uint64_t start = gpt::StartingLba(e), end = gpt::EndingLba(e);
    // Sizes are compared in sectors: 4096 stored bytes at 512 per sector must match a range of 8.
    // Doing this before the read reports a resize as such, not as changed bytes.
    if (end - start + 1 != it->second.size() / img.SectorSize()) return where + " changed size";
    if (img.ReadSectors(start, end - start + 1) != it->second)
      return where + " at LBA " + std::to_string(start) + " does not hold its bytes";
  }
  // Every listed entry was found in the snapshot by now, so a partition dropped from the table
  // shows only in the count, for example 2 listed against 3 before.
  if (listed != before.size()) return "a partition went missing from the table";
  return {};
}

std::vector<Extent> TableExtents(const DiskImage& img) {
  const TableOnDisk t = ReadTable(img);
  std::vector<Extent> extents;
  for (int slot = 0; slot < gpt::kEntries && !t.entries.empty(); ++slot) {
    const uint8_t* e = gpt::Entry(t.entries.data(), slot);
    // The slot comes from the GUID, not from the loop index, so a reordered table shows up in the
    // comparison.
    if (!gpt::IsEmpty(e)) extents.push_back({WrittenSlot(e), gpt::StartingLba(e), gpt::EndingLba(e)});
  }
  return extents;
}

// GoogleTest finds this by its name and uses it to print extents in failed comparisons.
void PrintTo(const Extent& e, std::ostream* out) { *out << "slot " << e.slot << " " << e.start << ".." << e.end; }

std::string Percent(int part, int whole) {
  std::ostringstream text;
  // 1 of 3 gives "33.3 %"; a whole of 0 gives "0.0 %" instead of dividing by zero.
  text << std::fixed << std::setprecision(1) << (whole ? 100.0 * part / whole : 0.0) << " %";
  return text.str();
}

}  // namespace quillet::test
