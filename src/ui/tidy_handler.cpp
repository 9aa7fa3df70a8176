#include "ui/tidy_handler.h"

#include "common/text.h"
#include "present/plan_text.h"
#include "res/control_ids.h"
#include "res/messages.h"
#include "tidy/tidy_command.h"
#include "ui/data_exchange.h"
#include "ui/dialog_request.h"
#include "ui/drive_view.h"
#include "ui/outcome_boxes.h"

namespace quillet {
namespace {

class DialogTidyRequest : public DialogRequest<TidyRequest> {
 public:
  using DialogRequest::DialogRequest;
  // The edit field of the list, so a typed value counts as well as a chosen one.
  std::string MarginText() override {
    DoDataExchange(ctx_, true);
    return ctx_.ui.ControlText(kIdMarginList);
  }
  // The drive by name and the plan in the lines `quillet-cli plan` prints.
  bool Confirm(const TidyPreview& preview) override {
    return ctx_.ui.ShowMessageWithDetails(text::kConfirmTidy, text::kCaptionQuestion, MessageButtons::OkCancel,
                                          MessageIcon::Question, ShownDriveName(ctx_),
                                          PlanText(preview)) == MessageAnswer::Ok;
  }
  // Always to the default place, where the undo menu finds it.
  TableBackupTarget TableBackup() override { return {TableBackupTarget::Where::Folder, ctx_.backupFolder}; }
};

}  // namespace

void OnTidy(DialogContext& ctx) {
  DialogTidyRequest request(ctx);
  ShowRunOutcome(ctx, Tidy(ctx.state, ctx.opener, request), RunCommand::Tidy);
}

}  // namespace quillet
