#include "tidy/tidy_run.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/text.h"
#include "inspect/gpt_report.h"
#include "res/messages.h"
#include "write/copy_sector_range.h"
#include "write/gpt_copies.h"
#include "write/gpt_rewrite.h"
#include "write/intact_copies.h"

namespace quillet {
namespace {

using Entries = std::array<uint8_t, gpt::kArrayBytes>;

class TidyRun {
 public:
  TidyRun(DriveState& state, Drive& drive, TransferBuffers& buffers, TidyProgress& progress, const TidyPreview& preview,
          const GptCopy& inForce, const uint8_t* newEntries)
      : sink_(progress), drive_(drive), s_(state), buffers_(buffers), preview_(preview), plan_(preview.plan) {
    std::memcpy(final_.data(), newEntries, gpt::kArrayBytes);
    std::memcpy(expected_->primaryHeader.data(), inForce.header.data(), s_.sectorSize);
    expected_->primaryEntries = inForce.entries;
    next_ = inForce.entries;
    inForce_ = inForce.entries;
    inForceHeader_ = inForce.header;
    uint32_t longest = 0;
    for (const PlannedMove& m : plan_.moves) longest = std::max(longest, m.count);
    sums_.Reserve(longest, s_.copyChunkSectors);
  }

  // The backup as it stands now completes the copies the run relies on: the
  // primary was checked against the load right before.
  bool TakeBackup() {
    const uint64_t backupLba = LoadLe64(inForceHeader_.data() + gpt::kAlternateLbaOffset);
    GptCopies& now = *onDrive_;
    if (!Fail(ReadGptCopies(drive_, s_.sectorSize, uint64_t(s_.totalSectors), backupLba, now))) return false;
    expected_->backupLba = backupLba;
    expected_->backupEntries = now.backupEntries;
    expected_->backupHeader = now.backupHeader;
    return true;
  }

  // The backup GPT to the last LBA, as a step of its own: both copies hold
  // the loaded entries, so every partition stays where it is, and the old
  // backup's sectors are free before any move may write there.
  bool RelocateBackup() {
    if (!preview_.MovesBackup()) return true;
    if (StopsHere() || !StillOurs()) return false;
    GptHeaderImages images;
    BuildHeaderImages(preview_.header.data(), s_.sectorSize, next_.data(), images);
    const GptWriteResult w = WriteGptCopies(drive_, s_, images, next_.data(), preview_.oldBackupLba, &sink_);
    note_ = w.note;
    if (w.failure) {
      tableWriteFailed_ = true;
      Fail(*w.failure);
      if (w.movedBackupVerified)
        table_ = TableAfterFailure::BackupNew;
      else if (w.primaryTouched)
        table_ = TableAfterFailure::PrimaryUncertain;
      return false;
    }
    Wrote(images, next_);
    table_ = TableAfterFailure::BackupMoved;
    return true;
  }

  // Every move, then the flush that puts them on the medium. False at the
  // first failure.
  bool MoveAll() {
    uint64_t total = 0;
    // Copied and verified on each hop; a stop-over is checked once more.
    for (const PlannedMove& m : plan_.moves) total += (m.stopOver ? 5 : 2) * uint64_t(m.count);
    ProgressCounter progress(sink_, total);
    progress_ = &progress;
    bool ok = true;
    if (!plan_.moves.empty() && StopsHere()) ok = false;
    // Destinations and stop-overs are clear of every other partition's old
    // and new place, so the moves may run in the plan's order.
    for (size_t i = 0; ok && i < plan_.moves.size(); ++i) {
      const PlannedMove& m = plan_.moves[i];
      sink_.BeginMove({m.slot, GptEntryName(gpt::Entry(s_.gptEntries.data(), m.slot)), m.source, m.destination, m.count,
                       s_.sectorSize});
      begun_ = i + 1;
      ok = Move(m);
    }
    progressShown_ = !plan_.moves.empty();
    progress_ = nullptr;
    // The moved data must be on the medium before a table points at it; what
    // a stopped copy wrote goes there too, so that the drive is left at rest.
    if (stopped_) Ignore(drive_.Flush());
    return ok && FlushData();
  }

  // The new table; on success the drive is left open for the run's last step.
  bool Commit(std::unique_ptr<Drive>& drive) {
    // With nothing to move and the entries as loaded, the backup's move
    // already wrote the new table (an undo may still have entries to write).
    if (plan_.moves.empty() && preview_.MovesBackup() && final_ == next_) {
      Ignore(drive->RereadPartitionTable());  // a refusal leaves it to the restart
      return true;
    }
    if (StopsHere() || !StillOurs()) return false;
    const GptWriteResult w =
        CommitGpt(s_, drive, preview_.header.data(), final_.data(), !preview_.keepEntryOrder, &sink_);
    if (w.note) note_ = w.note;
    if (!w.failure) return true;
    TableWriteFailed(w, TableAfterFailure::PrimaryNew);
    return false;
  }

  // The front end's progress ends with the run, so that it can tell the
  // flush and the table writes after the last sector counted.
  void EndProgress() {
    if (progressShown_) sink_.End();
  }

  TidyRunResult Result(bool committed) const {
    TidyRunResult r;
    r.committed = committed;
    r.failure = committed ? note_ : first_;
    r.table = table_;
    r.tableWriteFailed = tableWriteFailed_;
    r.stopped = stopped_ && !first_;
    return r;
  }

 private:
  bool Fail(Status status) {
    if (!status.ok() && !first_) first_ = status.failure();
    return status.ok();
  }

  bool Copy(uint64_t source, uint64_t destination, uint32_t count, const ChunkReference& reference) {
    const Status copied =
        CopySectorRange(CopyUnitsOf(s_), buffers_, drive_, source, destination, count, progress_, nullptr, &reference);
    if (progress_ && progress_->Stopped()) {
      stopped_ = true;
      return false;
    }
    return Fail(copied);
  }

  // Whether the run stops here when asked. Not from a hop onto a
  // partition's own sectors until a table names the data there: until then
  // the table on the drive names the stop-over, which a later move's copy
  // may write over.
  bool StopsHere() {
    if (!stopped_ && !hopUncommitted_) stopped_ = progress_ ? progress_->StopHere() : sink_.StopRequested();
    return stopped_;
  }

  // A hop onto the partition's own sectors begins: no stop until the next
  // table is written.
  void HoldStopsUntilTable() {
    hopUncommitted_ = true;
    if (progress_) progress_->AllowStop(false);
  }

  bool FlushData() {
    sink_.Phase(RunPhase::Flushing);
    if (drive_.Flush()) return true;
    return Fail(DriveFailure(drive_, FailureCode::WriteFailed, text::kWritePartitionFailed));
  }

  // What the move reads of its source at the start is the reference for
  // every place the data lands on.
  bool Move(const PlannedMove& m) {
    sums_.Clear();
    const ChunkReference take{sums_, true};
    if (m.stopOver) {
      // First hop: clear of the source, which stays whole until a table
      // naming the stop-over is on the medium.
      if (!Copy(m.source, *m.stopOver, m.count, take) || !FlushData() || StopsHere()) return false;
      gpt::SetPlace(next_.data(), m.slot, *m.stopOver, m.count);
      if (!CommitInBetween() || StopsHere() || !StopOverHeld(m) || StopsHere()) return false;
      // Second hop: clear of the stop-over, which the tables now name.
      const ChunkReference check{sums_, false};
      HoldStopsUntilTable();
      if (!Copy(*m.stopOver, m.destination, m.count, check)) {
        if (first_->code == FailureCode::DataChanged)
          AddLines(WhereTheDataLies(CopyUnitsOf(s_), buffers_, drive_, sums_, m.count,
                                    {m.destination, *m.stopOver, m.source}, m.slot, NameOf(m)));
        return false;
      }
    } else if (!Copy(m.source, m.destination, m.count, take)) {
      return false;
    }
    gpt::SetPlace(next_.data(), m.slot, m.destination, m.count);
    return true;
  }

  // The stop-over's sectors were free to any program until its table was
  // written: before the second hop writes over the source, the stop-over
  // must still hold what was read there. Found changed, it is given up while
  // the source is still whole: the table names the source again.
  bool StopOverHeld(const PlannedMove& m) {
    const Status held = CheckSectorRange(CopyUnitsOf(s_), buffers_, drive_, *m.stopOver, m.count, sums_, progress_);
    if (held.ok() || held.failure().code != FailureCode::DataChanged) return Fail(held);
    if (!CheckSectorRange(CopyUnitsOf(s_), buffers_, drive_, m.source, m.count, sums_).ok()) {
      // Neither place is whole: the table naming the stop-over stays, and
      // the user learns which parts lie where.
      return Fail(Failure::Plain(FailureCode::DataChanged, text::kStopOverAndSourceChanged)
                      .WithLines(WhereTheDataLies(CopyUnitsOf(s_), buffers_, drive_, sums_, m.count,
                                                  {*m.stopOver, m.source}, m.slot, NameOf(m))));
    }
    using ull = unsigned long long;
    const std::string liesAt = Format(text::kDataLiesAt, m.slot, ControlsEscaped(NameOf(m)).c_str(), ull(m.source),
                                      ull(m.source + m.count - 1));
    gpt::SetPlace(next_.data(), m.slot, m.source, m.count);
    if (CommitInBetween())
      return Fail(Failure::Plain(FailureCode::DataChanged, text::kStopOverChanged).WithLines(liesAt));
    AddLines(std::string(text::kMovedDataChanged) + "\n" + liesAt);
    return false;
  }

  std::string NameOf(const PlannedMove& m) const { return GptEntryName(gpt::Entry(s_.gptEntries.data(), m.slot)); }

  // Further lines for the first failure.
  void AddLines(const std::string& lines) {
    if (first_ && !lines.empty()) first_->moreLines += (first_->moreLines.empty() ? "" : "\n") + lines;
  }

  // Both copies of a table that names the stop-over (or, once it is given
  // up, the source again) and every move done so far, in the slot order of
  // the table on the drive.
  bool CommitInBetween() {
    if (!StillOurs()) return false;
    GptHeaderImages images;
    BuildHeaderImages(preview_.header.data(), s_.sectorSize, next_.data(), images);
    const GptWriteResult w = WriteGptCopies(drive_, s_, images, next_.data(), 0, &sink_);
    if (w.failure) {
      TableWriteFailed(w, TableAfterFailure::Intermediate);
      return false;
    }
    Wrote(images, next_);
    table_ = TableAfterFailure::Intermediate;
    return true;
  }

  // What a failed write of both copies (primary first) left: `primaryNew`
  // when the new primary is on the medium.
  void TableWriteFailed(const GptWriteResult& w, TableAfterFailure primaryNew) {
    tableWriteFailed_ = true;
    Fail(*w.failure);
    if (w.primaryVerified)
      table_ = w.backupTouched && primaryNew == TableAfterFailure::PrimaryNew
                   ? TableAfterFailure::PrimaryNewBackupUnfinished
                   : primaryNew;
    else if (w.primaryTouched)
      table_ = TableAfterFailure::PrimaryUncertain;
  }

  // The copies the run expects from now on: the ones it just wrote.
  void Wrote(const GptHeaderImages& images, const Entries& entries) {
    GptCopies& e = *expected_;
    std::memcpy(e.primaryHeader.data(), images.primary, s_.sectorSize);
    std::memcpy(e.backupHeader.data(), images.backup, s_.sectorSize);
    e.primaryEntries = entries;
    e.backupEntries = entries;
    e.backupLba = LoadLe64(images.primary + gpt::kAlternateLbaOffset);
    std::memcpy(inForceHeader_.data(), images.primary, s_.sectorSize);
    inForce_ = entries;
    wroteTable_ = true;
    // The table names every place the data has reached.
    hopUncommitted_ = false;
    if (progress_) progress_->AllowStop(true);
  }

  // Reads both copies again, right before a table write: they must be the
  // ones the run last loaded or wrote. When another program wrote them, its
  // table stays, and the user learns where the data of each partition the
  // run began to move lies.
  bool StillOurs() {
    if (!Fail(ReadGptCopies(drive_, s_.sectorSize, uint64_t(s_.totalSectors), expected_->backupLba, *onDrive_)))
      return false;
    if (SameGptCopies(*onDrive_, *expected_, s_.sectorSize)) return true;
    Failure changed{FailureCode::DriveChanged, text::kDriveChangedSinceLoad, {}, {}};
    for (size_t i = 0; i < begun_; ++i) {
      const int slot = plan_.moves[i].slot;
      const uint8_t* e = gpt::Entry(inForce_.data(), slot);
      using ull = unsigned long long;
      changed.moreLines += (changed.moreLines.empty() ? "" : "\n") +
                           Format(text::kDataLiesAt, slot, ControlsEscaped(GptEntryName(e)).c_str(),
                                  ull(gpt::StartingLba(e)), ull(gpt::EndingLba(e)));
    }
    Fail(Status(changed));
    table_ = wroteTable_ ? TableAfterFailure::ChangedByOther : TableAfterFailure::Unchanged;
    return false;
  }

  TidyProgress& sink_;
  Drive& drive_;
  DriveState& s_;
  TransferBuffers& buffers_;
  const TidyPreview& preview_;
  const TidyPlan& plan_;
  // Copies as the run last loaded or wrote them, and as read now.
  std::unique_ptr<GptCopies> expected_ = std::make_unique<GptCopies>();
  std::unique_ptr<GptCopies> onDrive_ = std::make_unique<GptCopies>();
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> inForceHeader_{};
  Entries inForce_{};    // the entries of the table the run last loaded or wrote
  Entries next_{};       // that table with the moves done so far
  Entries final_{};      // the entries of the new table
  ChunkChecksums sums_;  // of the move under way, as read from its source
  ProgressCounter* progress_ = nullptr;
  size_t begun_ = 0;  // moves begun
  std::optional<Failure> first_;
  TableAfterFailure table_ = TableAfterFailure::Unchanged;
  bool tableWriteFailed_ = false;
  bool wroteTable_ = false;
  bool progressShown_ = false;   // moves were begun, so the front end shows progress
  bool stopped_ = false;         // the run stopped when asked
  bool hopUncommitted_ = false;  // a hop onto own sectors that no table names yet
  std::optional<Failure> note_;  // a step after a new table took over that failed
};

}  // namespace

TidyRunResult ExecuteTidyPlan(DriveState& state, std::unique_ptr<Drive>& drive, TransferBuffers& buffers,
                              TidyProgress& progress, const TidyPreview& preview, const GptCopy& inForce,
                              const uint8_t* newEntries) {
  auto run = std::make_unique<TidyRun>(state, *drive, buffers, progress, preview, inForce, newEntries);
  const bool committed = run->TakeBackup() && run->RelocateBackup() && run->MoveAll() && run->Commit(drive);
  run->EndProgress();
  return run->Result(committed);
}

}  // namespace quillet
