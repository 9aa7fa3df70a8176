#pragma once
// The progress of a tidy's data moves: a modal bar over the main dialog that
// keeps the windows painted while sectors are copied and verified, with a
// line of text: which partition moves, from where to where, and MiB done of
// the run's total, then the rate and the time left as the terminal shows them. A move cannot be stopped half-way, so
// the bar has no cancel button and ignores Escape and the close button.
#include <QElapsedTimer>
#include <QProgressDialog>
#include <cstdint>
#include <string>

namespace quillet {

class ProgressDialog : public QProgressDialog {
 public:
  explicit ProgressDialog(QWidget& owner);

  // The move about to run: the partition's entry name (or its slot when it
  // has none) and its places.
  void Describe(int slot, const std::string& name, uint64_t fromLba, uint64_t toLba, uint32_t sectorSize);
  // Sectors done of the run's total; each sector counts twice, copied and
  // verified.
  void Show(uint64_t done, uint64_t total);

  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateText();

  std::string name_;
  uint64_t fromLba_ = 0, toLba_ = 0;
  uint32_t sectorSize_ = 0;
  uint64_t done_ = 0, total_ = 0;
  QElapsedTimer clock_;
};

}  // namespace quillet
