#pragma once
// What every command's request asks of the dialog alike (the tidy's and
// the undo's): the rebuild of a broken primary first, and the progress
// window.
#include <string>

#include "res/messages.h"
#include "ui/dialog_context.h"
#include "ui/dialog_progress.h"
#include "ui/drive_view.h"

namespace quillet {

template <class Request>
class DialogRequest : public Request {
 public:
  explicit DialogRequest(DialogContext& ctx) : ctx_(ctx), progress_(ctx.ui) {}
  // The drive by name under the question, as the confirmation shows it.
  bool AskRebuildPrimary(const std::string& question) override {
    return ctx_.ui.ShowMessageWithDetails(question, text::kCaptionQuestion, MessageButtons::YesNo,
                                          MessageIcon::Question, ShownDriveName(ctx_), {}) == MessageAnswer::Yes;
  }
  TidyProgress& Progress() override { return progress_; }

 protected:
  DialogContext& ctx_;

 private:
  DialogProgress progress_;
};

}  // namespace quillet
