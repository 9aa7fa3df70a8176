/*
 * The handler stores a signal's number in one process-wide flag, which the constructor clears,
 * Noted() polls and the destructor replays once the saved handlers are back.
 */
#include "platform/held_signals.h"

#include <cstring>

namespace quillet {
namespace {

constexpr int kHeld[3] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t noted = 0;

extern "C" void NoteSignal(int signal) {
  if (noted == 0) noted = signal;
}

}  // namespace

HeldSignals::HeldSignals() {
  // Cleared before the handlers go in: done later, it could wipe a signal just noted.
  noted = 0;
  struct sigaction hold {};
  hold.sa_handler = NoteSignal;
  sigemptyset(&hold.sa_mask);
  hold.sa_flags = SA_RESTART;  // a noted signal must not fail a transfer with EINTR
  for (int i = 0; i < 3; ++i) sigaction(kHeld[i], &hold, &previous_[i]);
}

HeldSignals::~HeldSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kHeld[i], &previous_[i], nullptr);
  if (const int signal = noted) {
    noted = 0;
    std::raise(signal);
  }
}

int HeldSignals::Noted() { return noted; }

}  // namespace quillet
