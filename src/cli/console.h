#pragma once
// The terminal as the command line's user sees it: each message a line on
// standard error (`caption: text`), the question asked on the terminal, and
// the progress of the moves as a line redrawn on standard error.
#include <string>
#include <utility>

#include "cli/progress_line.h"
#include "common/outcome.h"
#include "write/progress.h"

namespace quillet {

class Console : public TidyProgress {
 public:
  enum class ConfirmPolicy { Ask, AlwaysOk };
  // The progress line goes to standard error when it is a terminal, timed
  // by the steady clock.
  explicit Console(ConfirmPolicy policy);

  void Message(const char* caption, const std::string& text);
  // An Error line; the system's reason, where the message has no place for
  // it, follows on a line of its own before anything else it goes on to say.
  void Error(const Failure& failure);
  // True for "y"; without a terminal the answer is no.
  bool Ask(const char* caption, const char* question);
  // A line told above every question from now on: the drive it is about
  // (present/image_drive_line.h); empty tells none.
  void AskAbout(std::string driveLine) { driveLine_ = std::move(driveLine); }

  void BeginMove(const MoveDescription& move) override;
  void Advance(uint64_t done, uint64_t total) override;
  void End() override;
  // An interrupt or termination request noted during the run stops it at
  // its next safe point, on a terminal or not (a script, a service that
  // is stopped).
  bool StopRequested() override;

 private:
  ConfirmPolicy policy_;
  ProgressLine progress_;
  bool stopTold_ = false;
  std::string driveLine_;
};

}  // namespace quillet
