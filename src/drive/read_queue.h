#pragma once
// Reads queued ahead of their use. For a drive whose reads may run alongside
// the caller's own calls, up to four reads at a time run on reader threads
// while the caller writes or compares; for any other drive each read is made
// on the caller's thread when it is waited for, so the drive sees the calls
// in the order they were queued and waited for.
//
// Reads begin in the order queued, and the first that fails stops the queue:
// no read begins after it. A read may also take the checksum of what it read,
// on the thread that read it, while the caller writes or compares.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "common/strong_checksum.h"
#include "drive/drive.h"

namespace quillet {

class ReadQueue {
 public:
  // Most reads queued and not yet waited for.
  static constexpr uint64_t kCapacity = 8;

  // Starts the reader threads (none when the system gives none: reads then
  // run when waited for).
  ReadQueue();
  ~ReadQueue();
  ReadQueue(const ReadQueue&) = delete;
  ReadQueue& operator=(const ReadQueue&) = delete;

  // Begins a run of reads on `drive`; End closes it.
  void Begin(Drive& drive);
  // Queues a read of `bytes` at `byteOffset` into `buffer`; once it has
  // read them, the read sets `checksum`, when given, to their checksum.
  void Push(uint64_t byteOffset, uint8_t* buffer, uint32_t bytes, StrongChecksum* checksum = nullptr);
  // The outcome of the oldest read not yet waited for, once it has run.
  ReadOutcome Pop();
  // The failure of the first read that failed ahead of the ones waited for,
  // or Done when none has failed so far.
  ReadOutcome FailedAhead();
  // Drops the reads not yet begun and waits for those running: after it,
  // nothing touches the buffers or the drive.
  void End();

 private:
  struct Slot {
    uint64_t offset = 0;
    uint8_t* buffer = nullptr;
    uint32_t bytes = 0;
    StrongChecksum* checksum = nullptr;
    bool finished = false;
    ReadOutcome outcome = ReadOutcome::Done;
  };

  void Serve();
  Slot& At(uint64_t n) { return slots_[n % kCapacity]; }

  std::mutex mutex_;
  std::condition_variable work_;  // a read to begin, or the end
  std::condition_variable done_;  // a read finished
  std::array<Slot, kCapacity> slots_{};
  Drive* drive_ = nullptr;
  bool alongside_ = false;  // reads run on the threads
  bool quit_ = false;
  // Reads are numbered in the order queued: [head_, tail_) are queued and
  // not waited for, [head_, next_) of them have begun.
  uint64_t head_ = 0, next_ = 0, tail_ = 0;
  int running_ = 0;
  bool stopped_ = false;  // a read failed, or the run ends: nothing more begins
  ReadOutcome firstFailure_ = ReadOutcome::Done;
  uint64_t firstFailed_ = UINT64_MAX;
  std::vector<std::thread> threads_;
};

// Begins a run of reads and ends it on every way out.
class ReadRun {
 public:
  ReadRun(ReadQueue& queue, Drive& drive) : queue_(queue) { queue_.Begin(drive); }
  ~ReadRun() { queue_.End(); }
  ReadRun(const ReadRun&) = delete;
  ReadRun& operator=(const ReadRun&) = delete;

 private:
  ReadQueue& queue_;
};

}  // namespace quillet
