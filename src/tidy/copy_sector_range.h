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
// the next is written. Shows
// its own message on failure. Progress counts each sector twice: copied and
// verified.
bool CopySectorRange(DialogContext& ctx, Drive& drive, uint64_t source, uint64_t destination, uint32_t count,
                     CopyProgress* progress = nullptr);

// Whether a move of `count` sectors from `source` to `destination` writes
// over sectors of its own source.
bool RunsOverlap(uint64_t source, uint64_t destination, uint32_t count);

}  // namespace quillet
