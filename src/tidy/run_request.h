#pragma once
// What every command that runs on the loaded drive asks of its front end,
// whatever it writes: the rebuild of a broken primary first, and the
// progress of the data moves.
#include <string>

#include "write/progress.h"

namespace quillet {

class RunRequest {
 public:
  virtual ~RunRequest() = default;
  // Asked first when the primary GPT failed at load and a backup is valid:
  // `question` says which and what is written; true to rebuild the primary
  // from it and go on.
  virtual bool AskRebuildPrimary(const std::string& /*question*/) { return false; }
  virtual TidyProgress& Progress() = 0;
};

}  // namespace quillet
