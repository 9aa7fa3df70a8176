#pragma once
// The progress of a run's data moves (tidy or undo), handed on to the
// dialog's progress window.
#include "ui/dialog_services.h"
#include "write/progress.h"

namespace quillet {

class DialogProgress : public TidyProgress {
 public:
  explicit DialogProgress(DialogServices& ui) : ui_(ui) {}
  void BeginMove(const MoveDescription& m) override {
    ui_.DescribeMove(m.slot, m.name, m.fromLba, m.toLba, m.sectors, m.sectorSize);
  }
  void Advance(uint64_t done, uint64_t total) override { ui_.ReportProgress(done, total); }
  void End() override { ui_.EndProgress(); }

 private:
  DialogServices& ui_;
};

}  // namespace quillet
