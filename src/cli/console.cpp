#include "cli/console.h"

#include <unistd.h>

#include <iostream>

#include "cli/terminal_text.h"
#include "platform/held_signals.h"
#include "res/messages.h"

namespace quillet {

Console::Console(ConfirmPolicy policy)
    : policy_(policy),
      progress_(::isatty(STDERR_FILENO) ? &std::cerr : nullptr, [] { return std::chrono::steady_clock::now(); }) {}

// Messages can quote a partition name; none may drive the terminal.
void Console::Message(const char* caption, const std::string& text) {
  std::cerr << caption << ": " << TerminalSafeLines(text) << "\n";
}

void Console::Error(const Failure& failure) {
  std::cerr << text::kCaptionError << ": " << TerminalSafeLines(failure.TextWithReason()) << "\n";
}

bool Console::Ask(const char* caption, const char* question) {
  // The path is the user's own text, yet may hold anything.
  if (!driveLine_.empty()) std::cerr << TerminalSafe(driveLine_) << "\n";
  std::cerr << caption << ": " << question << " [y/N] " << std::flush;
  if (policy_ == ConfirmPolicy::AlwaysOk) {
    std::cerr << "y\n";
    return true;
  }
  if (!::isatty(STDIN_FILENO)) {
    // Nobody to ask: the answer is Cancel, and the user learns how to answer.
    std::cerr << "\n" << text::kNoTerminalAnswer << "\n";
    return false;
  }
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}

void Console::BeginMove(const MoveDescription& move) { progress_.Begin(move.sectorSize); }

void Console::Advance(uint64_t done, uint64_t total) { progress_.Advance(done, total); }

void Console::End() { progress_.End(); }

bool Console::StopRequested() {
  if (!HeldSignals::TakeAsStop()) return false;
  if (!stopTold_) {
    progress_.End();
    Message(text::kCaptionRun, text::kStopping);
    stopTold_ = true;
  }
  return true;
}

}  // namespace quillet
