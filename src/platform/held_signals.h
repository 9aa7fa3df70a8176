#pragma once
// Keeps SIGINT, SIGTERM and SIGHUP from ending the process in the middle of
// writes to a drive: while a holder lives they are only noted, and when it
// goes the previous handling comes back and the first signal noted is raised
// again. Handlers rather than a signal mask, because a mask holds only for
// the calling thread and a GUI toolkit runs threads of its own.
//
// One holder per command, whatever steps it takes (a primary rebuilt, then
// a tidy or an undo): each step asks for the holder of the command and gets
// the one already alive, so the handling is taken once and given back once,
// when the last step lets go, whatever order the steps end in.
#include <csignal>
#include <memory>

namespace quillet {

class HeldSignals {
 public:
  // The holder alive now, or a new one that holds from here on. Made and
  // let go on the thread that runs the command.
  [[nodiscard]] static std::shared_ptr<HeldSignals> Hold();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // The first signal noted by the holder alive, 0 when none (or none lives).
  static int Noted();

  // Asked by a run at a point where it may stop: a signal noted so far
  // becomes the request to stop, and is not raised again when the holder
  // goes. From then on each signal only prints that the run is already
  // stopping. A signal that comes when no run asks any more stays noted, as
  // before.
  static bool TakeAsStop();

 private:
  HeldSignals();

  struct sigaction previous_[3];
};

}  // namespace quillet
