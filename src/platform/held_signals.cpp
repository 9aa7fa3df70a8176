#include "platform/held_signals.h"

#include <unistd.h>

#include <cstring>

#include "res/messages.h"

namespace quillet {
namespace {

constexpr int kHeld[3] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t noted = 0;
// A noted signal was taken as the request to stop the run.
volatile sig_atomic_t stopping = 0;
std::weak_ptr<HeldSignals> alive;

void WriteError(const char* text) {
  ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

extern "C" void NoteSignal(int signal) {
  if (stopping) {
    // Only what is safe in a handler: the line goes out with write().
    WriteError("\n");
    WriteError(text::kAlreadyStopping);
    WriteError("\n");
    return;
  }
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
  stopping = 0;
  struct sigaction hold {};
  hold.sa_handler = NoteSignal;
  sigemptyset(&hold.sa_mask);
  hold.sa_flags = SA_RESTART;  // a noted signal must not fail a transfer with EINTR
  for (int i = 0; i < 3; ++i) sigaction(kHeld[i], &hold, &previous_[i]);
}

HeldSignals::~HeldSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kHeld[i], &previous_[i], nullptr);
  stopping = 0;
  if (const int signal = noted) {
    noted = 0;
    std::raise(signal);
  }
}

int HeldSignals::Noted() { return alive.expired() ? 0 : noted; }

bool HeldSignals::TakeAsStop() {
  if (alive.expired()) return false;
  if (noted != 0) {
    stopping = 1;  // first, so that a signal from here on is told, not noted
    noted = 0;
  }
  return stopping != 0;
}

}  // namespace quillet
