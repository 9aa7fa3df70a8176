#pragma once
// The dialog services for the fuzz targets: no screen, no one to ask.
#include <cstdint>
#include <string>

#include "ui/memory_controls.h"

namespace quillet::fuzz {

// Controls in memory; every question answered with OK, every message dropped.
class SilentServices : public MemoryControls {
 public:
  MessageAnswer ShowMessage(const std::string&, const std::string&, MessageButtons buttons, MessageIcon) override {
    ++messages;
    if (buttons == MessageButtons::YesNoCancel) return yesNoAnswer;
    return MessageAnswer::Ok;
  }
  // The answer to a Yes/No/Cancel question (whether to move the backup GPT
  // of a drive that grew).
  MessageAnswer yesNoAnswer = MessageAnswer::Yes;
  void ReportProgress(uint64_t, uint64_t) override {}
  void EndProgress() override {}
  void SetClipboardText(const std::string&) override {}
  void ShowAboutBox() override {}
  int messages = 0;
};

}  // namespace quillet::fuzz
