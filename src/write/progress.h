#pragma once
// What a tidy tells a front end while it moves data: which partition moves
// where, then sectors done of the run's total (each sector counts once
// copied and once verified, twice over for a move by way of a stop-over,
// and once more for the stop-over's check before the second hop).
#include <cstdint>
#include <string>

namespace quillet {

struct MoveDescription {
  int slot;          // in the table as loaded
  std::string name;  // the entry's name, UTF-8
  uint64_t fromLba;
  uint64_t toLba;
  uint64_t sectors;
  uint32_t sectorSize;
};

// The steps of a run that the sector count does not show.
enum class RunPhase {
  Flushing,        // the moved data goes to the medium
  WritingPrimary,  // the primary GPT
  WritingBackup,   // the backup GPT
  Verifying,       // a GPT copy read back
};

class TidyProgress {
 public:
  virtual ~TidyProgress() = default;
  virtual void BeginMove(const MoveDescription&) {}
  virtual void Advance(uint64_t /*done*/, uint64_t /*total*/) {}
  // Once when the run ends, when any move began.
  virtual void End() {}
  // Asked at the run's safe points only: true ends the run there, the table
  // on the drive as it stands. Front ends that cannot ask say no.
  virtual bool StopRequested() { return false; }
  // What the run does once no sectors are left to count.
  virtual void Phase(RunPhase) {}
};

// Counted sectors (each once copied and once verified) as MiB of data, as
// every front end shows them.
inline double CountedMiB(uint64_t countedSectors, uint32_t sectorSize) {
  return double(countedSectors) / 2 * sectorSize / (1024.0 * 1024.0);
}

// Counts sectors done of a run's total.
class ProgressCounter {
 public:
  ProgressCounter(TidyProgress& sink, uint64_t total) : sink_(sink), total_(total) {}
  void Advance(uint64_t sectors) {
    done_ += sectors;
    sink_.Advance(done_, total_);
  }
  TidyProgress& Sink() { return sink_; }
  // Whether the run stops here, at a point where it may: asked of the sink
  // only while the run allows a stop; once yes, yes from then on.
  bool StopHere() {
    if (!stopped_ && stoppable_) stopped_ = sink_.StopRequested();
    return stopped_;
  }
  bool Stopped() const { return stopped_; }
  // Off between a hop onto a partition's own sectors and the table that
  // names the data there.
  void AllowStop(bool allow) { stoppable_ = allow; }

 private:
  TidyProgress& sink_;
  bool stoppable_ = true;
  bool stopped_ = false;
  uint64_t total_;
  uint64_t done_ = 0;
};

}  // namespace quillet
