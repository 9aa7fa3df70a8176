#pragma once
// The terminal as the command line's user sees it: each message a line on
// standard error (`caption: text`), the question asked on the terminal, and
// the progress of the moves as a line redrawn on standard error.
#include <string>

#include "common/outcome.h"
#include "tidy/progress.h"

namespace quillet {

class Console : public TidyProgress {
 public:
  enum class ConfirmPolicy { Ask, AlwaysOk };
  explicit Console(ConfirmPolicy policy) : policy_(policy) {}

  void Message(const char* caption, const std::string& text);
  // An Error line; the system's reason, where the message has no place for
  // it, follows on a line of its own before anything else it goes on to say.
  void Error(const Failure& failure);
  // True for "y"; without a terminal the answer is no.
  bool Ask(const char* caption, const char* question);

  void Advance(uint64_t done, uint64_t total) override;
  void End() override;

 private:
  ConfirmPolicy policy_;
  int lastPercent_ = -1;
};

}  // namespace quillet
