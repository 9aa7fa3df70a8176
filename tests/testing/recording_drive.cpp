#include "testing/recording_drive.h"

#include "testing/position_tracking_drive.h"

namespace quillet::test {

class RecordingDrive : public PassThroughDrive {
 public:
  RecordingDrive(RecordingDriveOpener& owner, std::unique_ptr<Drive> inner)
      : PassThroughDrive(std::move(inner)), owner_(owner) {}

  bool Flush() override {
    if (!Inner().Flush()) return false;
    // The count so far is the next write's index: a flush after two writes stores 2, equal to the
    // list's size until another write comes.
    owner_.flushes_.push_back(owner_.writes_.size());
    return true;
  }

  // A range given back reads as zeros: replayed, it is a write of zeros.
  DiscardOutcome Discard(uint64_t byteOffset, uint64_t bytes) override {
    const DiscardOutcome outcome = Inner().Discard(byteOffset, bytes);
    if (outcome == DiscardOutcome::Done) owner_.writes_.push_back({byteOffset, std::vector<uint8_t>(bytes), true});
    return outcome;
  }

 protected:
  // Only writes that the drive took are recorded: a failed one has no
  // defined effect to replay.
  bool WriteAt(uint64_t byteOffset, const void* buffer, uint32_t bytes) override {
    if (!Inner().Write(buffer, bytes)) return false;
    const auto* p = static_cast<const uint8_t*>(buffer);
    // The bytes are copied because the caller may reuse its buffer.
    owner_.writes_.push_back({byteOffset, std::vector<uint8_t>(p, p + bytes)});
    return true;
  }

 private:
  RecordingDriveOpener& owner_;
};

std::unique_ptr<Drive> RecordingDriveOpener::Open(const std::string& path, OpenMode mode) {
  std::unique_ptr<Drive> inner = inner_.Open(path, mode);
  if (!inner) return nullptr;
  return std::make_unique<RecordingDrive>(*this, std::move(inner));
}

}  // namespace quillet::test
