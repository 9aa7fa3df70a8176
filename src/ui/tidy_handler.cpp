#include "ui/tidy_handler.h"

#include "common/text.h"
#include "present/plan_text.h"
#include "res/control_ids.h"
#include "res/messages.h"
#include "tidy/tidy_command.h"
#include "ui/data_exchange.h"
#include "ui/dialog_progress.h"
#include "ui/drive_view.h"
#include "ui/run_outcome.h"

namespace quillet {
namespace {

class DialogTidyRequest : public TidyRequest {
 public:
  explicit DialogTidyRequest(DialogContext& ctx) : ctx_(ctx), progress_(ctx.ui) {}
  // The edit field of the list, so a typed value counts as well as a chosen one.
  std::string MarginText() override {
    DoDataExchange(ctx_, true);
    return ctx_.ui.ControlText(kIdMarginList);
  }
  bool AskRebuildPrimary(const std::string& question) override {
    return ctx_.ui.ShowMessage(question, text::kCaptionQuestion, MessageButtons::YesNo, MessageIcon::Question) ==
           MessageAnswer::Yes;
  }
  // The drive by name and the plan in the lines `quillet-cli plan` prints.
  bool Confirm(const TidyPreview& preview) override {
    return ctx_.ui.ShowMessageWithDetails(text::kConfirmTidy, text::kCaptionQuestion, MessageButtons::OkCancel,
                                          MessageIcon::Question, ShownDriveName(ctx_),
                                          PlanText(preview)) == MessageAnswer::Ok;
  }
  TidyProgress& Progress() override { return progress_; }
  // Always to the default place, where the undo menu finds it.
  TableBackupTarget TableBackup() override { return {TableBackupTarget::Where::Folder, ctx_.backupFolder}; }

 private:
  DialogContext& ctx_;
  DialogProgress progress_;
};

}  // namespace

void OnTidy(DialogContext& ctx) {
  DialogTidyRequest request(ctx);
  ShowRunOutcome(ctx, Tidy(ctx.state, ctx.opener, request), {text::kTidyDone, text::kNothingChanged});
}

}  // namespace quillet
