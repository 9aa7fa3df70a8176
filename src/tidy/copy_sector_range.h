#pragma once
#include <cstdint>

#include "drive/drive.h"
#include "inspect/dialog_context.h"

namespace quillet {

// Sectors done of a tidy's total, handed on to the dialog services.
class CopyProgress {
 public:
  CopyProgress(DialogServices& ui, uint64_t total) : ui_(ui), total_(total) {}
  void Advance(uint64_t sectors) {
    done_ += sectors;
    ui_.ReportProgress(done_, total_);
  }

 private:
  DialogServices& ui_;
  uint64_t total_;
  uint64_t done_ = 0;
};

// Copies `count` sectors from `source` to `destination` on the open drive in
// chunks of up to 2 MiB and verifies them by reading both places back. Runs
// that overlap are copied from the far end first and each chunk is verified
// right after it is written, against what was read from the source, in
// chunks no longer than the distance between the runs, each flushed before
// the next is written. Shows its own message on failure. Progress counts each
// sector twice: copied and verified.
//
// `verified`, when given, receives how many sectors of an overlapping run
// were verified at their destination (and may be gone from their source),
// counted from the end the copy began at: from the start of the run when the
// destination lies below the source, from its end when it lies above. For a
// run clear of its source it is 0 on failure: the source is whole.
[[nodiscard]] bool CopySectorRange(DialogContext& ctx, Drive& drive, uint64_t source, uint64_t destination,
                                   uint32_t count, CopyProgress* progress = nullptr, uint32_t* verified = nullptr);

// Whether a move of `count` sectors from `source` to `destination` writes
// over sectors of its own source.
bool RunsOverlap(uint64_t source, uint64_t destination, uint32_t count);

}  // namespace quillet
