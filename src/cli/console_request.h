#pragma once
// What every command's request asks of the terminal alike (the tidy's and
// the undo's): the rebuild of a broken primary first, and the progress line.
#include <string>

#include "cli/console.h"
#include "res/messages.h"

namespace quillet {

template <class Request>
class ConsoleRequest : public Request {
 public:
  explicit ConsoleRequest(Console& console) : console_(console) {}
  bool AskRebuildPrimary(const std::string& question) override {
    return console_.Ask(text::kCaptionQuestion, question.c_str());
  }
  TidyProgress& Progress() override { return console_; }

 protected:
  Console& console_;
};

}  // namespace quillet
