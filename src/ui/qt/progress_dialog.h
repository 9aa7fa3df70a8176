#pragma once
// The progress of a tidy's data moves: a modal bar over the main dialog that
// keeps the windows painted while sectors are copied and verified. A move
// cannot be stopped half-way, so the bar has no cancel button and ignores
// Escape and the close button.
#include <QProgressDialog>
#include <cstdint>

namespace quillet {

class ProgressDialog : public QProgressDialog {
 public:
  explicit ProgressDialog(QWidget& owner);

  // Sectors done of the run's total.
  void Show(uint64_t done, uint64_t total);

  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace quillet
