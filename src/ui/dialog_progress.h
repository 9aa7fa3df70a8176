/*
 * Forwards the callbacks of a running move straight to the dialog's services, so they arrive in
 * the order the run makes them. Only the phase is translated on the way, from its enum value to
 * the text shown.
 */
#pragma once
// The progress of a run's data moves (tidy or undo), handed on to the
// dialog's progress window.
#include "res/messages.h"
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
  bool StopRequested() override { return ui_.StopRequested(); }
  void Phase(RunPhase phase) override { ui_.ShowProgressPhase(PhaseText(phase)); }

  static const char* PhaseText(RunPhase phase) {
    switch (phase) {
      case RunPhase::Flushing:
        return text::kPhaseFlushing;
      case RunPhase::WritingPrimary:
        return text::kPhaseWritingPrimary;
      case RunPhase::WritingBackup:
        return text::kPhaseWritingBackup;
      // Shares the return below the switch, which also gives a value outside the enum a text.
      case RunPhase::Verifying:
        break;
    }
    return text::kPhaseVerifying;
  }

 private:
  // Borrowed, so the services must outlive this object.
  DialogServices& ui_;
};

}  // namespace quillet
