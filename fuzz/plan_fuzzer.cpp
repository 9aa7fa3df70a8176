// Random tables, rooms and margins through the planner. Whatever the input,
// the plan must take every entry exactly once and never send a partition
// where another one lies, onto a GPT area or off the drive.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpt/disk_layout.h"
#include "plan/tidy_plan.h"
#include "testing/gpt_entries.h"

namespace {

using namespace quillet;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      abort();                                                                 \
    }                                                                          \
  } while (0)

const Guid kTypes[] = {gpt::kEspType, gpt::kOemType, type_guid::kBasicData, type_guid::kMsr};

struct Extent {
  uint64_t start, end;
};

bool Overlap(const Extent& a, const Extent& b) { return a.start <= b.end && b.start <= a.end; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t sectorSize = in.ConsumeBool() ? 4096 : 512;
  const uint64_t align = (1u << 20) / sectorSize;
  const uint64_t arraySectors = gpt::kArrayBytes / sectorSize;
  // Drives of up to 2^40 sectors; small ones are the likelier.
  const uint64_t total = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint64_t>(64, 1ull << 40)
                                          : in.ConsumeIntegralInRange<uint64_t>(64, 1ull << 20);
  const uint64_t backupArray = total - 1 - arraySectors;

  PlanInput p{};
  std::vector<uint8_t> entries(gpt::kArrayBytes, 0);
  const int used = in.ConsumeIntegralInRange<int>(0, gpt::kEntries);
  for (int i = 0; i < used; ++i) {
    const int slot = in.ConsumeIntegralInRange<int>(0, gpt::kEntries - 1);
    const Guid& type = kTypes[in.ConsumeIntegralInRange<int>(0, 3)];
    const uint64_t start =
        in.ConsumeBool() ? in.ConsumeIntegral<uint64_t>() : in.ConsumeIntegralInRange<uint64_t>(0, total);
    const uint64_t length =
        in.ConsumeBool() ? in.ConsumeIntegral<uint64_t>() : in.ConsumeIntegralInRange<uint64_t>(0, total / 4);
    test::PutEntry(entries, slot, {type, start, start + length, std::string(1, char(i))});
  }
  p.entries = entries.data();
  p.alignSectors = align;
  p.sectorSize = sectorSize;
  p.alignMask = ~align + 1;
  p.marginSectors = in.ConsumeIntegralInRange<uint32_t>(0, 100) * uint32_t(align);
  p.firstUsableLba = in.ConsumeBool() ? 2 + arraySectors : in.ConsumeIntegralInRange<uint64_t>(0, total);
  p.lastUsableLba = in.ConsumeBool() ? backupArray - 1 : in.ConsumeIntegral<uint64_t>();
  p.backupArrayLba = backupArray;
  p.totalSectors = total;
  if (in.ConsumeBool()) {
    // A room as the loader measures it: above the highest partition, up to
    // the 1 MiB boundary below the backup array.
    uint64_t base = 0;
    for (int slot = 0; slot < gpt::kEntries; ++slot) {
      const uint8_t* e = gpt::Entry(entries.data(), slot);
      if (!gpt::IsEmpty(e) && gpt::EndingLba(e) + 1 > base) base = gpt::EndingLba(e) + 1;
    }
    const uint64_t limit = (backupArray - 1) & p.alignMask;
    p.tailRoomSectors = limit > base ? limit - base : 0;
    p.tailRoomLast = limit > base ? limit - 1 : 0;
  } else {
    p.tailRoomSectors = in.ConsumeIntegral<uint64_t>();
    p.tailRoomLast = in.ConsumeIntegral<uint64_t>();
  }

  const TidyPlan plan = PlanTidy(p);

  // Every entry exactly once, contiguous from slot 0, zero after them.
  int filled = 0;
  while (filled < gpt::kEntries && !gpt::IsEmpty(gpt::Entry(plan.newEntries.data(), filled))) ++filled;
  for (int slot = filled; slot < gpt::kEntries; ++slot)
    for (int b = 0; b < gpt::kEntryBytes; ++b) CHECK(gpt::Entry(plan.newEntries.data(), slot)[b] == 0);
  int expected = 0;
  Extent where[gpt::kEntries];
  bool present[gpt::kEntries] = {};
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* e = gpt::Entry(entries.data(), slot);
    if (gpt::IsEmpty(e)) continue;
    ++expected;
    present[slot] = true;
    where[slot] = {gpt::StartingLba(e), gpt::EndingLba(e)};
    int seen = 0;
    for (int n = 0; n < filled; ++n) {
      const uint8_t* x = gpt::Entry(plan.newEntries.data(), n);
      if (test::WrittenSlot(x) != slot) continue;
      ++seen;
      // Only the two LBAs may change.
      CHECK(std::memcmp(x, e, gpt::kStartingLbaOffset) == 0);
      CHECK(std::memcmp(x + gpt::kAttributesOffset, e + gpt::kAttributesOffset,
                        gpt::kEntryBytes - gpt::kAttributesOffset) == 0);
    }
    CHECK(seen == 1);
  }
  CHECK(filled == expected);

  // Each move, against every partition where it stands when the move runs.
  for (const PlannedMove& m : plan.moves) {
    CHECK(present[m.slot]);
    CHECK(m.source == where[m.slot].start);
    CHECK(m.count > 0 && where[m.slot].end - where[m.slot].start + 1 == m.count);
    const Extent to{m.destination, m.destination + m.count - 1};
    CHECK(to.end >= to.start);
    CHECK(to.start >= 2 + arraySectors && to.start >= p.firstUsableLba);
    CHECK(to.end <= p.lastUsableLba && to.end < backupArray && to.end < total);
    for (int slot = 0; slot < gpt::kEntries; ++slot)
      if (present[slot] && slot != m.slot) CHECK(!Overlap(to, where[slot]));
    where[m.slot] = to;
    for (int n = 0; n < filled; ++n) {
      const uint8_t* x = gpt::Entry(plan.newEntries.data(), n);
      if (test::WrittenSlot(x) == m.slot) CHECK(gpt::StartingLba(x) == to.start && gpt::EndingLba(x) == to.end);
    }
  }

  // No move writes over its own source: one that would goes by way of a
  // stop-over clear of every place the loaded and the new table name, of
  // the GPT areas and of every other stop-over. A partition already where
  // the plan puts it stays there (the copy writes each sector's own bytes
  // back) and needs none.
  std::vector<Extent> stops;
  for (const PlannedMove& m : plan.moves) {
    const Extent from{m.source, m.source + m.count - 1}, to{m.destination, m.destination + m.count - 1};
    CHECK(m.stopOver.has_value() == (Overlap(from, to) && m.source != m.destination));
    if (!m.stopOver) continue;
    const Extent stop{*m.stopOver, *m.stopOver + m.count - 1};
    CHECK(stop.start >= 2 + arraySectors && stop.start >= p.firstUsableLba && stop.end < backupArray);
    for (const uint8_t* table : {static_cast<const uint8_t*>(entries.data()), plan.newEntries.data()})
      for (int slot = 0; slot < gpt::kEntries; ++slot) {
        const uint8_t* e = gpt::Entry(table, slot);
        // An entry that ends before it starts names no sector to keep clear.
        if (!gpt::IsEmpty(e) && gpt::EndingLba(e) >= gpt::StartingLba(e))
          CHECK(!Overlap(stop, {gpt::StartingLba(e), gpt::EndingLba(e)}));
      }
    for (const Extent& other : stops) CHECK(!Overlap(stop, other));
    stops.push_back(stop);
  }
  return 0;
}
