/*
 * Shows a wait in the notice line and then restores the single text saved, so each Waiting needs
 * its WaitOver before the next.
 */
#include "ui/wait_notice_line.h"

#include "common/text.h"
#include "res/control_ids.h"
#include "res/messages.h"

namespace quillet {

void WaitNoticeLine::Waiting(const std::string& path) {
  // Read before the waiting text replaces it.
  before_ = ui_.ControlText(kIdLoadNotice);
  ui_.SetControlText(kIdLoadNotice, Format(text::kWaitingForDrive, path.c_str()));
  ui_.SetBusy(true);
}

void WaitNoticeLine::WaitOver() {
  ui_.SetControlText(kIdLoadNotice, before_);
  ui_.SetBusy(false);
}

}  // namespace quillet
