#include "tidy/tidy_run.h"

#include <cstring>
#include <vector>

#include "common/text.h"
#include "inspect/gpt_report.h"
#include "res/messages.h"
#include "tidy/copy_sector_range.h"
#include "tidy/gpt_rewrite.h"
#include "tidy/staging_area.h"

namespace quillet {
namespace {

using Entries = std::array<uint8_t, gpt::kArrayBytes>;

void SetPlace(Entries& entries, int slot, uint64_t start, uint32_t count) {
  uint8_t* e = gpt::Entry(entries.data(), slot);
  StoreLe64(e + gpt::kStartingLbaOffset, start);
  StoreLe64(e + gpt::kEndingLbaOffset, start + count - 1);
}

// A move made in place and how far it got: `verified` sectors, counted from
// the end the copy began at, stand at the destination.
struct InPlaceMove {
  PlannedMove move;
  uint32_t verified;
};

// Where the data of a move left part done lies: the first `split` sectors of
// the partition at `firstAt`, the rest at `restAt` + split.
std::string WhereDataLies(uint64_t firstAt, uint64_t restAt, uint32_t split, uint32_t count) {
  using ull = unsigned long long;
  if (split == 0) return Format(text::kRollbackFailedWhole, ull(restAt), ull(restAt + count - 1));
  if (split == count) return Format(text::kRollbackFailedWhole, ull(firstAt), ull(firstAt + count - 1));
  return Format(text::kRollbackFailedSplit, ull(firstAt), ull(firstAt + split - 1), ull(restAt + split),
                ull(restAt + count - 1));
}

class TidyRun {
 public:
  TidyRun(DriveState& state, Drive& drive, TidyProgress& progress, const TidyPreview& preview,
          const TableOnDrive& inForce)
      : sink_(progress),
        drive_(drive),
        s_(state),
        preview_(preview),
        input_(preview.input),
        plan_(preview.plan),
        inForce_(inForce),
        next_(inForce.entries) {}

  // Every move, then the flush that puts them on the medium. False at the
  // first failure, whose message is held back.
  bool MoveAll() {
    const std::vector<std::optional<uint64_t>> stops = ChooseStagingAreas(input_, plan_, s_.sectorSize);
    uint64_t total = 0;
    for (size_t i = 0; i < plan_.moves.size(); ++i) total += (stops[i] ? 4 : 2) * uint64_t(plan_.moves[i].count);
    ProgressCounter progress(sink_, total);
    progress_ = &progress;
    bool ok = true;
    // Moves made in place go last, so that no other move can fail after
    // one of them and leave it to be put back. Destinations are clear of
    // every other partition's old and new place, so the order is free.
    for (const bool inPlacePass : {false, true})
      for (size_t i = 0; ok && i < plan_.moves.size(); ++i) {
        const PlannedMove& m = plan_.moves[i];
        const bool inPlace = !stops[i] && RunsOverlap(m.source, m.destination, m.count);
        if (inPlace != inPlacePass) continue;
        sink_.BeginMove({m.slot, GptEntryName(gpt::Entry(s_.gptEntries.data(), m.slot)), m.source, m.destination,
                         m.count, s_.sectorSize});
        ok = Move(m, stops[i]);
      }
    sink_.End();
    progress_ = nullptr;
    // The moved data must be on the medium before a table points at it.
    return ok && FlushData();
  }

  // The new table; on success the drive is closed and loaded again.
  bool Commit(std::unique_ptr<Drive>& drive) {
    // A run that only moves the backup keeps the slots as they are.
    const GptWriteResult w = CommitGpt(s_, drive, preview_.header.data(), preview_.oldBackupLba, plan_.moves.empty());
    note_ = w.note;
    if (!w.failure) return true;
    commitFailed_ = true;
    Fail(Status::Fail(w.failure));
    if (w.primaryVerified) {
      table_ = TableAfterFailure::PrimaryNew;  // in force now: nothing to put back
      putBackDone_ = true;
    } else {
      NoteTouched(w);
    }
    return false;
  }

  // After a failure before a new primary table took over: copies the moves
  // made in place back, then puts the table that was in force back in place
  // of a primary that was written in part.
  void PutBack() {
    if (putBackDone_) return;
    putBackDone_ = true;
    bool copiedBack = false;
    for (auto it = inPlace_.rbegin(); it != inPlace_.rend(); ++it) copiedBack |= CopyBack(*it);
    // Without data copied back, either table on the drive names intact data.
    if (!copiedBack || !(primaryTouched_ || movedBackupTouched_)) return;
    // The moves made in place are undone: the table before them must rule,
    // and where the backup moved to the last LBA, there too.
    table_ = PutTableInForceBack() ? tableInForce_ : TableAfterFailure::PrimaryUncertain;
  }

  TidyRunResult Result(bool committed) const {
    TidyRunResult r;
    r.committed = committed;
    if (committed) {
      r.failure = note_;
      return r;
    }
    r.failure = first_;
    if (r.failure) r.failure->moreLines = displacedLines_;
    r.table = table_;
    r.dataDisplaced = !displacedLines_.empty();
    r.commitFailed = commitFailed_;
    return r;
  }

 private:
  // Keeps the first failure: what went wrong while putting things back
  // belongs to it.
  bool Fail(Status status) {
    if (!status.ok() && !first_) first_ = status.failure();
    return status.ok();
  }

  bool Copy(uint64_t source, uint64_t destination, uint32_t count) {
    return Fail(CopySectorRange(s_, drive_, source, destination, count, progress_));
  }

  bool FlushData() {
    if (drive_.Flush()) return true;
    return Fail(Status::Fail(text::kWritePartitionFailed, drive_.ErrorText()));
  }

  bool Move(const PlannedMove& m, const std::optional<uint64_t>& stop) {
    if (stop) {
      // First hop: clear of the source, which stays whole until a table
      // naming the stop-over is on the medium.
      if (!Copy(m.source, *stop, m.count) || !FlushData()) return false;
      SetPlace(next_, m.slot, *stop, m.count);
      if (!CommitStopOver()) return false;
      // Second hop: clear of the stop-over, which the tables now name.
      if (!Copy(*stop, m.destination, m.count)) return false;
    } else if (RunsOverlap(m.source, m.destination, m.count)) {
      uint32_t verified = 0;
      const bool ok = Fail(CopySectorRange(s_, drive_, m.source, m.destination, m.count, progress_, &verified));
      inPlace_.push_back({m, ok ? m.count : verified});
      if (!ok) return false;
    } else if (!Copy(m.source, m.destination, m.count)) {
      return false;
    }
    SetPlace(next_, m.slot, m.destination, m.count);
    return true;
  }

  // What a failed table write left, when its primary was not verified; a
  // write that reached neither copy leaves the table in force.
  void NoteTouched(const GptWriteResult& w) {
    if (w.movedBackupVerified)
      table_ = TableAfterFailure::BackupNew;
    else if (w.primaryTouched)
      table_ = TableAfterFailure::PrimaryUncertain;
    primaryTouched_ = w.primaryTouched;
    movedBackupTouched_ = movedBackupTouched_ || w.movedBackupTouched;
  }

  // Both copies of the table in force, as they stood before the failed
  // write, built for the backup's new place when the run moves it.
  bool PutTableInForceBack() {
    if (!preview_.MovesBackup())
      return !WritePrimaryCopy(drive_, s_, inForce_.header.data(), inForce_.entries.data()).failure;
    GptHeaderImages images;
    BuildHeaderImages(preview_.header.data(), s_.sectorSize, inForce_.entries.data(), images);
    return !WriteGptCopies(drive_, s_, images, inForce_.entries.data(), preview_.oldBackupLba).failure;
  }

  // Both copies of a table that names the stop-over and every move done so
  // far, in the slot order of the table on the drive.
  bool CommitStopOver() {
    GptHeaderImages images;
    BuildHeaderImages(preview_.header.data(), s_.sectorSize, next_.data(), images);
    const GptWriteResult w = WriteGptCopies(drive_, s_, images, next_.data(), preview_.oldBackupLba);
    if (w.failure) {
      Fail(Status::Fail(w.failure));
      if (w.primaryVerified)
        table_ = TableAfterFailure::Intermediate;
      else
        NoteTouched(w);
      return false;
    }
    std::memcpy(inForce_.header.data(), images.primary, s_.sectorSize);
    inForce_.entries = next_;
    table_ = tableInForce_ = TableAfterFailure::Intermediate;
    return true;
  }

  // True when it wrote anything.
  bool CopyBack(const InPlaceMove& done) {
    const PlannedMove& m = done.move;
    const uint32_t v = done.verified;
    if (v == 0) return false;
    const bool down = m.destination < m.source;
    // The part at the destination, copied back from its far end inwards.
    const uint64_t offset = down ? 0 : m.count - v;
    uint32_t restored = 0;
    bool ok = CopySectorRange(s_, drive_, m.destination + offset, m.source + offset, v, nullptr, &restored).ok();
    if (ok) restored = v;
    ok = ok && drive_.Flush();
    if (ok) return true;
    // Downward moves keep their first part at the destination, upward moves
    // their last part.
    const std::string line = down ? WhereDataLies(m.destination, m.source, v - restored, m.count)
                                  : WhereDataLies(m.source, m.destination, m.count - v + restored, m.count);
    displacedLines_ += (displacedLines_.empty() ? "" : "\n") + line;
    return true;
  }

  TidyProgress& sink_;
  Drive& drive_;
  DriveState& s_;
  const TidyPreview& preview_;
  const PlanInput& input_;
  const TidyPlan& plan_;
  TableOnDrive inForce_;  // the table both copies on the drive hold
  Entries next_;          // that table with the moves done so far
  ProgressCounter* progress_ = nullptr;
  std::optional<Failure> first_;
  std::vector<InPlaceMove> inPlace_;
  TableAfterFailure table_ = TableAfterFailure::Unchanged;
  TableAfterFailure tableInForce_ = TableAfterFailure::Unchanged;  // what `inForce_` is
  bool commitFailed_ = false;
  bool primaryTouched_ = false;
  bool movedBackupTouched_ = false;
  std::optional<Failure> note_;  // a step after the new table took over that failed
  bool putBackDone_ = false;
  std::string displacedLines_;
};

}  // namespace

TidyRunResult ExecuteTidyPlan(DriveState& state, std::unique_ptr<Drive>& drive, TidyProgress& progress,
                              const TidyPreview& preview, const TableOnDrive& inForce) {
  auto run = std::make_unique<TidyRun>(state, *drive, progress, preview, inForce);
  if (run->MoveAll() && run->Commit(drive)) return run->Result(true);
  run->PutBack();
  return run->Result(false);
}

}  // namespace quillet
