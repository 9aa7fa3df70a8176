#pragma once
// Keeps SIGINT, SIGTERM and SIGHUP from ending the process in the middle of
// writes to a drive: while an instance lives they are only noted, and when
// it goes the previous handling comes back and the first signal noted is
// raised again. Handlers rather than a signal mask, because a mask holds
// only for the calling thread and a GUI toolkit runs threads of its own.
#include <csignal>

namespace quillet {

class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // The first signal noted so far, 0 when none.
  static int Noted();

 private:
  struct sigaction previous_[3];
};

}  // namespace quillet
