#pragma once
// A wait for another program told in the dialog: the notice line says what
// it waits for, under a busy cursor, and shows what it said before once the
// wait is over.
#include <string>

#include "platform/wait_notice.h"
#include "ui/dialog_services.h"

namespace quillet {

class WaitNoticeLine : public WaitListener {
 public:
  explicit WaitNoticeLine(DialogServices& ui) : ui_(ui) {}
  void Waiting(const std::string& path) override;
  void WaitOver() override;

 private:
  DialogServices& ui_;
  std::string before_;
};

}  // namespace quillet
