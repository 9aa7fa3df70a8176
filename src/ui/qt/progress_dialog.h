#pragma once
// The progress of a tidy's data moves: a modal bar over the main dialog that
// keeps the windows painted while sectors are copied and verified, with a
// line of text: which partition moves, from where to where, and MiB done of
// the run's total, then the rate and the time left as the terminal shows
// them, and once no sectors are counted what the run does instead. Its 中止
// button, Escape and the close button ask the run to stop: it goes on to its
// next safe point, and the window says so meanwhile. The label changes at
// most once a percent, so that a screen reader can keep up.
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
  // What the run does while no sectors are counted.
  void ShowPhase(const std::string& phase);
  // Whether the user asked the run to stop.
  bool StopAsked() const { return stopAsked_; }

  void reject() override { AskStop(); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void AskStop();
  void UpdateText();

  std::string name_;
  uint64_t fromLba_ = 0, toLba_ = 0;
  uint32_t sectorSize_ = 0;
  uint64_t done_ = 0, total_ = 0;
  int percentShown_ = -1;
  std::string phase_;
  bool stopAsked_ = false;
  QElapsedTimer clock_;
};

}  // namespace quillet
