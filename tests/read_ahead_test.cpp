// The copy reads ahead of its writes on a drive whose reads may run on other
// threads. When a read ahead fails, nothing is written after it: the copy
// stops with the read's message, and the failed chunk and those behind it
// keep what they held.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "disk_image.h"
#include "drive/posix_drive.h"
#include "res/messages.h"
#include "write/copy_sector_range.h"

namespace quillet::test {
namespace {

enum class Kind { Read, Write };
struct Call {
  Kind kind;
  uint64_t offset;
  bool failed;
};

// A real image's drive, logged, whose reads run alongside its writes. The
// read at `failAt` fails, but only once a write has begun, so that a write
// comes before it in the log; each write then waits until that read has
// failed, and a little longer, so that the reads are well ahead of the
// writes and the failure is known before the next write could begin.
class RunAheadDrive : public Drive {
 public:
  RunAheadDrive(std::unique_ptr<Drive> inner, uint64_t failAt) : inner_(std::move(inner)), failAt_(failAt) {}

  bool QueryGeometry(DiskGeometry& geometry) override { return inner_->QueryGeometry(geometry); }
  bool QueryLength(int64_t& lengthBytes) override { return inner_->QueryLength(lengthBytes); }
  bool Position(uint64_t byteOffset) override {
    position_ = byteOffset;
    return inner_->Position(byteOffset);
  }
  bool Read(void* buffer, uint32_t bytes) override { return inner_->Read(buffer, bytes); }
  bool Flush() override { return inner_->Flush(); }
  std::string ErrorText() const override { return inner_->ErrorText(); }
  bool ReadsAlongside() const override { return inner_->ReadsAlongside(); }

  ReadOutcome ReadAtOffset(uint64_t byteOffset, void* buffer, uint32_t bytes) override {
    if (byteOffset != failAt_) {
      Log({Kind::Read, byteOffset, false});
      return inner_->ReadAtOffset(byteOffset, buffer, bytes);
    }
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [this] { return writeBegun_; });
    log_.push_back({Kind::Read, byteOffset, true});
    failed_ = true;
    changed_.notify_all();
    return ReadOutcome::ReadFailed;
  }

  bool Write(const void* buffer, uint32_t bytes) override {
    {
      std::unique_lock lock(mutex_);
      log_.push_back({Kind::Write, position_, false});
      writeBegun_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, kPatience, [this] { return failed_; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for the reader to report it
    return inner_->Write(buffer, bytes);
  }

  std::vector<Call> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  static constexpr std::chrono::seconds kPatience{20};
  void Log(const Call& call) {
    std::lock_guard lock(mutex_);
    log_.push_back(call);
  }

  std::unique_ptr<Drive> inner_;
  uint64_t failAt_;
  uint64_t position_ = 0;  // the caller's thread's
  std::mutex mutex_;
  std::condition_variable changed_;
  bool writeBegun_ = false;
  bool failed_ = false;
  std::vector<Call> log_;
};

TEST(ReadAhead, NoWriteFollowsAFailedReadAhead) {
  constexpr uint32_t kChunk = 4096;  // sectors of 512 bytes
  constexpr uint64_t kSource = 2048, kDestination = 40960, kCount = 6 * kChunk;
  DiskImage img(32ull << 20);
  img.FillPattern(0, img.TotalSectors(), 3);
  const std::vector<uint8_t> before = img.ReadSectors(0, img.TotalSectors());
  PosixDriveOpener real;
  std::unique_ptr<Drive> posix = real.Open(img.Path(), OpenMode::ReadWrite);
  ASSERT_TRUE(posix);
  ASSERT_TRUE(posix->ReadsAlongside()) << "the image's file system takes direct I/O";
  const uint64_t failedChunk = 2;
  RunAheadDrive drive(std::move(posix), (kSource + failedChunk * kChunk) * 512);
  TransferBuffers buffers;
  const Status copied = CopySectorRange({512, kChunk}, buffers, drive, kSource, kDestination, kCount);
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.failure().Text(), text::kReadPartitionFailed);

  const std::vector<Call> log = drive.Log();
  size_t failedAt = log.size(), writesBefore = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].failed) failedAt = std::min(failedAt, i);
    if (log[i].kind == Kind::Write && i < failedAt) ++writesBefore;
    EXPECT_FALSE(log[i].kind == Kind::Write && i > failedAt) << "a write at byte " << log[i].offset << " follows";
  }
  ASSERT_LT(failedAt, log.size());
  EXPECT_LT(writesBefore, failedChunk) << "the failed read ran ahead of the writes before it";
  // What was written is the source's; the failed chunk's place and those
  // behind it hold what they held.
  const std::vector<uint8_t> after = img.ReadSectors(0, img.TotalSectors());
  const size_t written = writesBefore * kChunk * 512;
  EXPECT_TRUE(std::equal(after.begin() + kDestination * 512, after.begin() + kDestination * 512 + written,
                         before.begin() + kSource * 512));
  EXPECT_TRUE(std::equal(after.begin() + kDestination * 512 + written, after.end(),
                         before.begin() + kDestination * 512 + written));
}

}  // namespace
}  // namespace quillet::test
