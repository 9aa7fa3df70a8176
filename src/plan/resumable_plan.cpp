// The whole plan of a tidy: the moves, and a stop-over for each move onto
// its own sectors, chosen so that the tidy run again from any table the run
// commits on its way reaches the same layout.
#include <algorithm>
#include <array>
#include <cstring>

#include "gpt/disk_layout.h"
#include "inspect/tail_room.h"
#include "plan/staging_area.h"
#include "plan/tidy_plan.h"

namespace quillet {
namespace {

using Entries = std::array<uint8_t, gpt::kArrayBytes>;
using Places = std::array<LbaRange, gpt::kEntries>;

// Where each slot of `entries` stands once `plan` has run; empty slots stay {0, 0}.
Places FinalPlaces(const uint8_t* entries, const TidyPlan& plan) {
  Places places{};
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* e = gpt::Entry(entries, slot);
    if (!gpt::IsEmpty(e)) places[size_t(slot)] = {gpt::StartingLba(e), gpt::EndingLba(e)};
  }
  for (const PlannedMove& m : plan.moves) places[size_t(m.slot)] = {m.destination, m.destination + m.count - 1};
  return places;
}

bool SamePlaces(const Places& a, const Places& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || a[i].last != b[i].last) return false;
  return true;
}

// The input a load of the drive holding `entries` would give the planner:
// the same header, margin and geometry, the room at the end measured anew
// above the partitions as they now stand.
PlanInput InputFor(const PlanInput& in, const uint8_t* entries) {
  PlanInput again = in;
  again.entries = entries;
  uint64_t base = 0;
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* e = gpt::Entry(entries, slot);
    if (!gpt::IsEmpty(e)) base = std::max(base, gpt::EndingLba(e) + 1);
  }
  const uint64_t alternateLba = in.backupArrayLba + gpt::Geometry{in.sectorSize}.ArraySectors();
  const TailRoom room = ComputeTailRoom(alternateLba, in.sectorSize, in.alignMask, base);
  again.tailRoomSectors = room.sectors;
  again.tailRoomLast = room.last;
  return again;
}

TidyPlan Plan(const PlanInput& in, int depth);

// Whether a run cut short while the table naming the stop-over of move `i`
// at `stop` is in force would be finished by the next run: that table
// (every earlier move done, this one at its stop-over) planned again must
// place every partition where `plan` does.
bool Resumable(const PlanInput& in, const TidyPlan& plan, size_t i, uint64_t stop, int depth) {
  Entries table;
  std::memcpy(table.data(), in.entries, gpt::kArrayBytes);
  for (size_t j = 0; j < i; ++j)
    gpt::SetPlace(table.data(), plan.moves[j].slot, plan.moves[j].destination, plan.moves[j].count);
  gpt::SetPlace(table.data(), plan.moves[i].slot, stop, plan.moves[i].count);
  const TidyPlan again = Plan(InputFor(in, table.data()), depth + 1);
  return SamePlaces(FinalPlaces(table.data(), again), FinalPlaces(in.entries, plan));
}

// Every partition's place in the table as loaded and in the plan.
std::vector<LbaRange> TakenPlaces(const PlanInput& in, const TidyPlan& plan) {
  std::vector<LbaRange> taken;
  for (const uint8_t* table : {in.entries, plan.newEntries.data()})
    for (int slot = 0; slot < gpt::kEntries; ++slot) {
      const uint8_t* e = gpt::Entry(table, slot);
      if (!gpt::IsEmpty(e)) taken.push_back({gpt::StartingLba(e), gpt::EndingLba(e)});
    }
  return taken;
}

// Chooses the stop-overs of `plan`; false with `pin` set to the first move
// onto its own sectors that finds none.
bool ChooseStopOvers(const PlanInput& in, TidyPlan& plan, int depth, PinnedSlots& pins) {
  std::vector<LbaRange> taken = TakenPlaces(in, plan);
  // The protective MBR and the primary GPT lie below FirstUsableLBA whatever
  // the header says; the backup array and header above the usable area.
  const uint64_t lowest = std::max<uint64_t>(in.firstUsableLba, gpt::Geometry{in.sectorSize}.PrimaryEnd());
  uint64_t highest = std::min(in.lastUsableLba, in.totalSectors - 1);
  if (in.backupArrayLba > 0) highest = std::min(highest, in.backupArrayLba - 1);
  for (size_t i = 0; i < plan.moves.size(); ++i) {
    PlannedMove& m = plan.moves[i];
    if (!RunsOverlap(m.source, m.destination, m.count)) continue;
    for (const uint64_t start : StopOverCandidates(taken, lowest, highest, m.count, in.alignSectors))
      // One level deep: the run started again checks its own plan.
      if (depth > 0 || Resumable(in, plan, i, start, depth)) {
        m.stopOver = start;
        break;
      }
    if (!m.stopOver) {
      (m.frontMove ? pins.front : pins.tail).insert(m.slot);
      return false;
    }
    taken.push_back({*m.stopOver, *m.stopOver + m.count - 1});
  }
  return true;
}

TidyPlan Plan(const PlanInput& in, int depth) {
  PinnedSlots pins;
  // Each round pins one more move, so this ends.
  for (;;) {
    TidyPlan plan = PlanMoves(in, pins);
    if (ChooseStopOvers(in, plan, depth, pins)) return plan;
  }
}

}  // namespace

TidyPlan PlanTidy(const PlanInput& input) { return Plan(input, 0); }

}  // namespace quillet
