/*
 * Passes calls through to a drive opened by another opener and logs, in the owning opener, the
 * writes that succeeded and where flushes fell among them. The log belongs to the opener, so the
 * drives it opens add to one shared sequence, and it must outlive them.
 */
#include "drive/recording_drive.h"

namespace quillet {

class RecordingDrive : public Drive {
 public:
  RecordingDrive(RecordingDriveOpener& owner, std::unique_ptr<Drive> inner) : owner_(owner), inner_(std::move(inner)) {}

  bool QueryGeometry(DiskGeometry& geometry) override { return inner_->QueryGeometry(geometry); }
  bool QueryLength(int64_t& lengthBytes) override { return inner_->QueryLength(lengthBytes); }

  bool Position(uint64_t byteOffset) override {
    if (!inner_->Position(byteOffset)) return false;
    position_ = byteOffset;
    return true;
  }

  bool Read(void* buffer, uint32_t bytes) override {
    if (!inner_->Read(buffer, bytes)) return false;
    position_ += bytes;
    return true;
  }

  // Only writes that the drive took are recorded: a failed one has no
  // defined effect to replay.
  bool Write(const void* buffer, uint32_t bytes) override {
    if (!inner_->Write(buffer, bytes)) return false;
    const auto* p = static_cast<const uint8_t*>(buffer);
    // The bytes are copied, since the caller may reuse its buffer after the call.
    owner_.writes_.push_back({position_, std::vector<uint8_t>(p, p + bytes)});
    position_ += bytes;
    return true;
  }

  bool Flush() override {
    if (!inner_->Flush()) return false;
    // Stores the number of writes logged so far: a flush after three writes stores 3, so writes 0
    // to 2 precede it.
    owner_.flushes_.push_back(owner_.writes_.size());
    return true;
  }

  std::string ErrorText() const override { return inner_->ErrorText(); }
  bool RereadPartitionTable() override { return inner_->RereadPartitionTable(); }

 private:
  RecordingDriveOpener& owner_;
  std::unique_ptr<Drive> inner_;
  // Byte offset of the next transfer, tracked here because Write is not told where it lands; it
  // moves only when the inner call succeeds.
  uint64_t position_ = 0;
};

std::unique_ptr<Drive> RecordingDriveOpener::Open(const std::string& path, OpenMode mode) {
  std::unique_ptr<Drive> inner = inner_.Open(path, mode);
  if (!inner) return nullptr;
  return std::make_unique<RecordingDrive>(*this, std::move(inner));
}

}  // namespace quillet
