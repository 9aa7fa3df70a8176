#pragma once
// The dialog services on a terminal: controls are kept in memory, message
// boxes become lines on standard error, the confirmation is asked on the
// terminal, progress is a line redrawn on standard error.
#include <string>
#include <vector>

#include "drive/drive.h"
#include "ui/memory_controls.h"

namespace quillet {

class ConsoleServices : public MemoryControls {
 public:
  enum class ConfirmPolicy { Ask, AlwaysOk };
  // `opener` opens the drives shown; after a failed open its error text
  // follows the message on a line of its own.
  ConsoleServices(ConfirmPolicy policy, const DriveOpener& opener) : policy_(policy), opener_(opener) {}

  MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageButtons buttons,
                            MessageIcon icon) override;
  void ReportProgress(uint64_t done, uint64_t total) override;
  void EndProgress() override;
  void SetClipboardText(const std::string&) override {}
  void ShowAboutBox() override {}

  // Captions of the message boxes shown so far, in order.
  const std::vector<std::string>& Captions() const { return captions_; }
  bool Cancelled() const { return cancelled_; }

 private:
  ConfirmPolicy policy_;
  const DriveOpener& opener_;
  std::vector<std::string> captions_;
  bool cancelled_ = false;
  int lastPercent_ = -1;
};

}  // namespace quillet
