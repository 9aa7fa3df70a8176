#pragma once
// A wait for another program told on the terminal, a line as it begins.
#include <string>

#include "platform/wait_notice.h"

namespace quillet {

class WaitLine : public WaitListener {
 public:
  void Waiting(const std::string& path) override;
};

}  // namespace quillet
