/*
 * Lays a rebuilt primary GPT over what a drive reads, leaving the drive itself unchanged.
 * RebuiltPrimaryOpener builds the header sector and entry array once; each drive it opens passes a
 * read to the real one, then copies the rebuilt bytes over the part that overlaps. The wrapper
 * tracks the read position itself, because it needs the offset to find that overlap.
 */
#include "write/rebuilt_primary_view.h"

#include <algorithm>
#include <cstring>

#include "gpt/header_images.h"

namespace quillet {
namespace {

class RebuiltPrimaryDrive : public Drive {
 public:
  RebuiltPrimaryDrive(std::unique_ptr<Drive> base, const std::vector<uint8_t>& primary, uint32_t sectorSize)
      : base_(std::move(base)), primary_(primary), first_(sectorSize) {}

  bool QueryGeometry(DiskGeometry& geometry) override { return base_->QueryGeometry(geometry); }
  bool QueryLength(int64_t& lengthBytes) override { return base_->QueryLength(lengthBytes); }
  bool Position(uint64_t byteOffset) override {
    at_ = byteOffset;
    return base_->Position(byteOffset);
  }
  bool Read(void* buffer, uint32_t bytes) override {
    if (!base_->Read(buffer, bytes)) return false;
    // The part of [at, at + bytes) that lies in the rebuilt primary's sectors.
    const uint64_t end = at_ + bytes, primaryEnd = first_ + primary_.size();
    // With 512-byte sectors, a read of 1024 bytes at offset 0 gives from = 512 and to = 1024: the
    // first sector stays the drive's, the second comes from the start of primary_. A read outside
    // the range leaves from >= to.
    const uint64_t from = std::max(at_, first_), to = std::min(end, primaryEnd);
    if (from < to)
      std::memcpy(static_cast<uint8_t*>(buffer) + (from - at_), primary_.data() + (from - first_), to - from);
    at_ = end;
    return true;
  }
  // Opened for reading only: nothing is written through the view.
  bool Write(const void*, uint32_t) override { return false; }
  bool Flush() override { return false; }
  std::string ErrorText() const override { return base_->ErrorText(); }
  std::string FormatName() const override { return base_->FormatName(); }
  bool GivesStorageBack() const override { return base_->GivesStorageBack(); }

 private:
  std::unique_ptr<Drive> base_;
  // Refers to the opener's own bytes, so the opener must outlive each drive it opened.
  const std::vector<uint8_t>& primary_;
  const uint64_t first_;  // the primary header's byte offset
  uint64_t at_ = 0;
};

}  // namespace

RebuiltPrimaryOpener::RebuiltPrimaryOpener(DriveOpener& base, const GptCopy& backup, uint32_t sectorSize)
    : base_(base), primary_(sectorSize + gpt::kArrayBytes), sectorSize_(sectorSize) {
  BuildPrimaryFromBackup(backup, sectorSize, primary_.data());
  std::memcpy(primary_.data() + sectorSize, backup.entries.data(), gpt::kArrayBytes);
}

std::unique_ptr<Drive> RebuiltPrimaryOpener::Open(const std::string& path, OpenMode mode) {
  if (mode != OpenMode::Read) return nullptr;
  std::unique_ptr<Drive> drive = base_.Open(path, mode);
  if (!drive) return nullptr;
  return std::make_unique<RebuiltPrimaryDrive>(std::move(drive), primary_, sectorSize_);
}

}  // namespace quillet
