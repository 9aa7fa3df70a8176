#pragma once
// What a power cut in the middle of a tidy leaves on the drive. The writes a
// run made are replayed, up to each cut point, onto a copy of the drive as
// it was before; each result is then loaded the way firmware does it (the
// primary GPT when it is valid, else the backup at the last LBA), and every
// partition it lists must hold the bytes it held before the run.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/recording_drive.h"

namespace quillet::test {

// The GPT that a firmware would use: the primary at LBA 1 when it is valid
// (signature, header CRC, MyLBA, entry array CRC), else the backup at the
// last LBA. Empty when neither is valid.
struct FoundGpt {
  bool primary = false;
  std::vector<uint8_t> entries;  // 128 entries of 128 bytes
};
std::optional<FoundGpt> FindUsableGpt(const std::vector<uint8_t>& image, uint32_t sectorSize);

struct CutOutcome {
  std::string where;       // "after write 3", "inside write 4 (first half)", ...
  bool survived;           // the table found describes every partition intact
  bool recoverable;        // intact when each sector of a move is taken from its
                           // destination once a flushed write put it there
  std::string why;         // what was lost, when it did not survive
  bool converged = false;  // a tidy run again reached the uninterrupted run's layout
  std::string whyNot;      // how it did not, when it did not
};

struct CutSummary {
  int tried = 0;
  int survived = 0;
  int recoverable = 0;
  int converged = 0;
  std::vector<CutOutcome> outcomes;
};

// Replays every prefix of `writes` onto `original`: each complete, each with
// one of the writes since the last flush left out (a drive may store
// unflushed writes in any order), and each followed by part of the next
// write (its first sector, its first half, its second half). `flushPoints`
// holds, for each flush, the number of writes issued before it. The moves
// are read from the difference between the table in `original` and the one
// in the final image. `rerun`, when given, runs the tidy again on each
// result and says how it fails to reach the uninterrupted run's layout
// (empty when it does).
using Rerun = std::function<std::string(const std::vector<uint8_t>& image)>;
CutSummary SimulatePowerCuts(const std::vector<uint8_t>& original, const std::vector<RecordedWrite>& writes,
                             const std::vector<size_t>& flushPoints, uint32_t sectorSize, const Rerun& rerun = {});

// The crash states between two flushes: every write before the first is
// on the medium, and of the writes issued after it any subset may be, in
// any order, each torn into pieces of kTornPieceBytes (or a sector, when
// larger) of which any subset survives. Where an interval has at most
// kExhaustivePieces pieces every subset, in every order, is checked; else
// kSampledStates subsets (each piece kept with odds of one half, in a
// shuffled order) drawn from a generator seeded with kCrashSeed and the
// interval's first write, so every run checks the same states. A 2 MiB
// write alone has 2^512 states: no bound covers them, and the bound chosen
// keeps a row at about two hundred quillet-cli runs (about 0.13 s each for
// the run again and its checks), under a minute on two cores.
inline constexpr size_t kTornPieceBytes = 4096;
inline constexpr size_t kExhaustivePieces = 5;
inline constexpr int kSampledStates = 24;
inline constexpr uint64_t kCrashSeed = 20270101;
CutSummary SimulateCrashStates(const std::vector<uint8_t>& original, const std::vector<RecordedWrite>& writes,
                               const std::vector<size_t>& flushPoints, uint32_t sectorSize, const Rerun& rerun = {});

}  // namespace quillet::test
