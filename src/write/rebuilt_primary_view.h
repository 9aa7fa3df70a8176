#pragma once
// The drive as it reads once its broken primary GPT is rebuilt from the
// valid backup at the last LBA, without writing it: the tidy rebuilds the
// primary first, and its plan is made from the drive as it will then be.
#include <memory>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "gpt/gpt_copy.h"

namespace quillet {

// Opens drives through `base` for reading only; reads of the primary header
// and entry array return those built from `backup`, the rest the drive's.
class RebuiltPrimaryOpener : public DriveOpener {
 public:
  RebuiltPrimaryOpener(DriveOpener& base, const GptCopy& backup, uint32_t sectorSize);
  std::unique_ptr<Drive> Open(const std::string& path, OpenMode mode) override;
  std::string LastOpenError() const override { return base_.LastOpenError(); }
  std::optional<Failure> LastOpenFailure() const override { return base_.LastOpenFailure(); }

 private:
  DriveOpener& base_;
  // The sectors from LBA 1 up to the end of the entry array, as rebuilt.
  std::vector<uint8_t> primary_;
  uint32_t sectorSize_;
};

}  // namespace quillet
