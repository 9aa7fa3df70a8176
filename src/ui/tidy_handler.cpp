#include "ui/tidy_handler.h"

#include "common/text.h"
#include "res/control_ids.h"
#include "res/messages.h"
#include "tidy/plan_text.h"
#include "tidy/tidy_command.h"
#include "ui/data_exchange.h"
#include "ui/drive_view.h"

namespace quillet {
namespace {

// Progress of the moves, handed on to the dialog's progress window.
class DialogProgress : public TidyProgress {
 public:
  explicit DialogProgress(DialogServices& ui) : ui_(ui) {}
  void BeginMove(const MoveDescription& m) override {
    ui_.DescribeMove(m.slot, m.name, m.fromLba, m.toLba, m.sectors, m.sectorSize);
  }
  void Advance(uint64_t done, uint64_t total) override { ui_.ReportProgress(done, total); }
  void End() override { ui_.EndProgress(); }

 private:
  DialogServices& ui_;
};

class DialogTidyRequest : public TidyRequest {
 public:
  explicit DialogTidyRequest(DialogContext& ctx) : ctx_(ctx), progress_(ctx.ui) {}
  // The edit field of the list, so a typed value counts as well as a chosen one.
  std::string MarginText() override {
    DoDataExchange(ctx_, true);
    return ctx_.ui.ControlText(kIdMarginList);
  }
  BackupPlace AskBackupPlace(uint64_t unusedMiB) override {
    const std::string question = Format(text::kAskMoveBackup, static_cast<unsigned long long>(unusedMiB));
    switch (ctx_.ui.ShowMessage(question, text::kCaptionQuestion, MessageButtons::YesNoCancel, MessageIcon::Question)) {
      case MessageAnswer::Yes:
        return BackupPlace::MoveToEnd;
      case MessageAnswer::No:
        return BackupPlace::Keep;
      case MessageAnswer::Ok:
      case MessageAnswer::Cancel:
        break;
    }
    return BackupPlace::Cancel;
  }
  bool AskRebuildPrimary() override {
    return ctx_.ui.ShowMessage(text::kAskRebuildPrimary, text::kCaptionQuestion, MessageButtons::YesNo,
                               MessageIcon::Question) == MessageAnswer::Yes;
  }
  // The drive by name and the plan in the lines `quillet-cli plan` prints.
  bool Confirm(const TidyPreview& preview) override {
    return ctx_.ui.ShowMessageWithDetails(text::kConfirmTidy, text::kCaptionQuestion, MessageButtons::OkCancel,
                                          MessageIcon::Question, ShownDriveName(ctx_),
                                          PlanText(preview)) == MessageAnswer::Ok;
  }
  TidyProgress& Progress() override { return progress_; }

 private:
  DialogContext& ctx_;
  DialogProgress progress_;
};

void ShowWarning(DialogContext& ctx, const char* text) {
  ctx.ui.ShowMessage(text, text::kCaptionWarning, MessageButtons::Ok, MessageIcon::None);
}

void ShowOutcome(DialogContext& ctx, const TidyOutcome& outcome);

}  // namespace

void OnTidy(DialogContext& ctx) {
  DialogTidyRequest request(ctx);
  const TidyOutcome outcome = Tidy(ctx.state, ctx.opener, request);
  ShowOutcome(ctx, outcome);
  // The focus goes back to 整理 while it is offered; after a tidy, or once
  // it is off, to 終了, so that Enter ends the dialog rather than pressing
  // whichever control took the focus.
  if (outcome.end == TidyEnd::MarginInvalid) return;
  const bool again = outcome.end != TidyEnd::Done && ctx.ui.IsControlEnabled(kIdTidy);
  ctx.ui.FocusControl(again ? kIdTidy : kIdOk);
}

namespace {

void ShowOutcome(DialogContext& ctx, const TidyOutcome& outcome) {
  // The drive loads again once its primary GPT was rebuilt, however the tidy
  // went on from there.
  if (outcome.primaryRebuilt && outcome.end != TidyEnd::Done) ShowDrive(ctx);
  switch (outcome.end) {
    case TidyEnd::NotLoaded:
      return ctx.ShowError(text::kNoBootSector);
    case TidyEnd::NotOffered:
    case TidyEnd::NothingMoved:
      return ShowWarning(ctx, text::kNothingChanged);
    case TidyEnd::MarginInvalid:
      ctx.ShowError(text::kMarginInvalid);
      return ctx.ui.FocusControl(kIdMarginList);
    case TidyEnd::Cancelled:
      return;
    case TidyEnd::DriveChanged:
      ctx.ShowError(*outcome.failure);
      return ShowDrive(ctx);  // the drive as it is now
    case TidyEnd::Failed: {
      // The box says, as the command line does, which table rules now.
      Failure shown = *outcome.failure;
      if (const char* line = TableAfterFailureText(outcome.table))
        shown.moreLines += (shown.moreLines.empty() ? "" : "\n") + std::string(line);
      ctx.ShowError(shown);
      if (outcome.withdrawn) ctx.ui.EnableControl(kIdTidy, false);
      return;
    }
    case TidyEnd::Done:
      ShowDrive(ctx);
      ctx.ui.ShowMessage(text::kTidyDone, text::kCaptionDone, MessageButtons::Ok, MessageIcon::None);
      if (outcome.failure) ShowWarning(ctx, outcome.failure->TextWithReason().c_str());
      return;
  }
}

}  // namespace
}  // namespace quillet
