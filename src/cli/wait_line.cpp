/*
 * Tells of each wait with one line on standard error, flushed at once by std::endl.
 */
#include "cli/wait_line.h"

#include <iostream>

#include "common/text.h"
#include "res/messages.h"

namespace quillet {

void WaitLine::Waiting(const std::string& path) {
  std::cerr << Format(text::kWaitingForDrive, path.c_str()) << std::endl;
}

}  // namespace quillet
