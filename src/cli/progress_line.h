#pragma once
// The tidy's progress on a terminal: one line, redrawn in place, with the
// MiB done of the run's total (as the dialog's progress window counts them),
// the rate since the run began and the time left. Redrawn at most every
// 100 ms, and always in its final state.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "present/progress_rate.h"

namespace quillet {

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  // `out` null draws nothing: the line is for a terminal only.
  ProgressLine(std::ostream* out, Clock clock) : out_(out), clock_(std::move(clock)) {}

  // A move begins; the run's clock starts with the first.
  void Begin(uint32_t sectorSize);
  // Counted sectors (each sector once copied and once verified) done of the
  // run's total.
  void Advance(uint64_t done, uint64_t total);
  // The run has ended: the last state is shown and the line closed.
  void End();
  // Whether the line goes to a terminal.
  bool OnTerminal() const { return out_ != nullptr; }

 private:
  void Start();
  void Draw();

  std::ostream* out_;
  Clock clock_;
  uint32_t sectorSize_ = 0;
  bool running_ = false;
  std::chrono::steady_clock::time_point start_, lastDraw_;
  bool drawn_ = false;    // a line is on the terminal
  bool pending_ = false;  // the latest state is not drawn yet
  uint64_t done_ = 0, total_ = 0;
  size_t lastWidth_ = 0;
};

}  // namespace quillet
