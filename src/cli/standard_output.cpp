/*
 * Owns the redirection of std::cout and, at the closing flush, decides whether lost output
 * replaces the command's exit status.
 */
#include "cli/standard_output.h"

#include <unistd.h>

#include "cli/exit_status.h"
#include "res/messages.h"

namespace quillet {

StandardOutput::StandardOutput() : out_(std::cout, STDOUT_FILENO) {}

int StandardOutput::Finish(int status, bool keepStatus) {
  if (out_.Flush()) return status;
  std::cerr << text::kCaptionError << ": " << text::kStdoutWriteFailed << "\n";
  // Without a reason, no blank line is printed.
  if (!out_.FailureReason().empty()) std::cerr << out_.FailureReason() << "\n";
  return keepStatus ? status : kExitError;
}

}  // namespace quillet
