#include "platform/held_signals.h"

namespace quillet {
namespace {

constexpr int kHeld[3] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t noted = 0;
std::weak_ptr<HeldSignals> alive;

extern "C" void NoteSignal(int signal) {
  if (noted == 0) noted = signal;
}

}  // namespace

std::shared_ptr<HeldSignals> HeldSignals::Hold() {
  std::shared_ptr<HeldSignals> held = alive.lock();
  if (!held) {
    held.reset(new HeldSignals);
    alive = held;
  }
  return held;
}

HeldSignals::HeldSignals() {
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

int HeldSignals::Noted() { return alive.expired() ? 0 : noted; }

}  // namespace quillet
