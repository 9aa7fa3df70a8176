#include "drive/read_queue.h"

#include <pthread.h>

#include <cassert>
#include <csignal>
#include <system_error>

namespace quillet {
namespace {

// Four reads at a time: the source and destination chunks of two comparisons,
// or the next four chunks of a copy while one is written. Fewer left the
// drive idle between requests: 30-40 % longer on a loop device.
constexpr int kReaderThreads = 4;

ReadOutcome ReadAndSum(Drive& drive, uint64_t offset, uint8_t* buffer, uint32_t bytes, StrongChecksum* checksum) {
  const ReadOutcome outcome = drive.ReadAtOffset(offset, buffer, bytes);
  if (outcome == ReadOutcome::Done && checksum) *checksum = StrongChecksumOf(buffer, bytes);
  return outcome;
}

}  // namespace

ReadQueue::ReadQueue() {
  try {
    for (int i = 0; i < kReaderThreads; ++i) threads_.emplace_back([this] { Serve(); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: reads then run on the caller's thread.
  }
}

ReadQueue::~ReadQueue() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ReadQueue::Begin(Drive& drive) {
  std::lock_guard lock(mutex_);
  drive_ = &drive;
  alongside_ = !threads_.empty() && drive.ReadsAlongside();
  head_ = next_ = tail_ = 0;
  stopped_ = false;
  firstFailure_ = ReadOutcome::Done;
  firstFailed_ = UINT64_MAX;
}

void ReadQueue::Push(uint64_t byteOffset, uint8_t* buffer, uint32_t bytes, StrongChecksum* checksum) {
  {
    std::lock_guard lock(mutex_);
    assert(tail_ - head_ < kCapacity);
    At(tail_) = Slot{byteOffset, buffer, bytes, checksum, false, ReadOutcome::Done};
    ++tail_;
  }
  work_.notify_one();
}

ReadOutcome ReadQueue::Pop() {
  std::unique_lock lock(mutex_);
  assert(head_ < tail_);
  if (!alongside_) {
    // On the caller's thread, in the order of the waits.
    Slot& s = At(head_);
    ++head_;
    next_ = head_;
    lock.unlock();
    return ReadAndSum(*drive_, s.offset, s.buffer, s.bytes, s.checksum);
  }
  // A read that never began was dropped behind a failure, which came first.
  done_.wait(lock, [this] { return At(head_).finished || (stopped_ && next_ <= head_); });
  const Slot& s = At(head_);
  const ReadOutcome outcome = s.finished ? s.outcome : firstFailure_;
  ++head_;
  return outcome;
}

ReadOutcome ReadQueue::FailedAhead() {
  std::lock_guard lock(mutex_);
  return firstFailed_ >= head_ ? firstFailure_ : ReadOutcome::Done;
}

void ReadQueue::End() {
  std::unique_lock lock(mutex_);
  stopped_ = true;
  done_.wait(lock, [this] { return running_ == 0; });
  drive_ = nullptr;
  alongside_ = false;
  head_ = next_ = tail_ = 0;
}

void ReadQueue::Serve() {
  // Signals go to the caller's thread, which decides what a run does with them.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return quit_ || (alongside_ && !stopped_ && next_ < tail_); });
    if (quit_) return;
    const uint64_t n = next_++;
    Slot& s = At(n);
    Drive* drive = drive_;
    ++running_;
    lock.unlock();
    const ReadOutcome outcome = ReadAndSum(*drive, s.offset, s.buffer, s.bytes, s.checksum);
    lock.lock();
    --running_;
    s.outcome = outcome;
    s.finished = true;
    if (outcome != ReadOutcome::Done) {
      stopped_ = true;
      if (n < firstFailed_) {
        firstFailed_ = n;
        firstFailure_ = outcome;
      }
    }
    done_.notify_all();
  }
}

}  // namespace quillet
