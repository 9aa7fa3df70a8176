#pragma once
// Standard output that could not be written (a full disk, a closed pipe) is
// an error a script must see, as with sfdisk and parted.
#include <iostream>

#include "cli/descriptor_output.h"

namespace quillet {

// std::cout written straight to descriptor 1 for as long as it lives.
class StandardOutput {
 public:
  StandardOutput();

  // Flushes. When anything written was lost, says so on standard error with
  // the system's reason and returns 1 (`keepStatus`: `status` stays, for a
  // command that wrote to the drive and whose outcome must not be hidden);
  // otherwise returns `status`.
  [[nodiscard]] int Finish(int status, bool keepStatus = false);

 private:
  DescriptorOutput out_;
};

}  // namespace quillet
