#include "ui/run_outcome.h"

#include "common/text.h"
#include "res/control_ids.h"
#include "res/messages.h"
#include "ui/drive_view.h"

namespace quillet {
namespace {

void ShowWarning(DialogContext& ctx, const char* text) {
  ctx.ui.ShowMessage(text, text::kCaptionWarning, MessageButtons::Ok, MessageIcon::None);
}

void AddLine(std::string& lines, const std::string& line) { lines += (lines.empty() ? "" : "\n") + line; }

void ShowBox(DialogContext& ctx, const TidyOutcome& outcome, const RunTexts& texts) {
  // The drive loads again once its primary GPT was rebuilt, however the tidy
  // went on from there.
  if (outcome.primaryRebuilt && outcome.end != TidyEnd::Done) ShowDrive(ctx);
  // The file to go back with, whenever one was saved before the first write.
  const std::string saved =
      outcome.backupFile.empty() ? std::string() : Format(text::kTableBackupSaved, outcome.backupFile.c_str());
  switch (outcome.end) {
    case TidyEnd::NotLoaded:
      return ctx.ShowError(text::kNoBootSector);
    case TidyEnd::NotOffered:
    case TidyEnd::NothingMoved:
      return ShowWarning(ctx, texts.nothingChanged);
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
      Failure shown = RunFailureShown(outcome);
      if (!saved.empty()) AddLine(shown.moreLines, saved);
      ctx.ShowError(shown);
      if (outcome.withdrawn) ctx.ui.EnableControl(kIdTidy, false);
      return;
    }
    case TidyEnd::Done:
      ShowDrive(ctx);
      ctx.ui.ShowMessageWithDetails(texts.done, text::kCaptionDone, MessageButtons::Ok, MessageIcon::None, saved, {});
      if (outcome.failure) ShowWarning(ctx, outcome.failure->TextWithReason().c_str());
      return;
  }
}

}  // namespace

void ShowRunOutcome(DialogContext& ctx, const TidyOutcome& outcome, const RunTexts& texts) {
  if (outcome.marginSectors) ctx.dialog.marginSectors = *outcome.marginSectors;
  if (outcome.end == TidyEnd::Done) ctx.dialog.rebootPending = true;
  ShowBox(ctx, outcome, texts);
  // The focus goes back to 整理 while it is offered; after a run that
  // changed the drive, or once 整理 is off, to 終了, so that Enter ends the
  // dialog rather than pressing whichever control took the focus.
  if (outcome.end == TidyEnd::MarginInvalid) return;
  const bool again = outcome.end != TidyEnd::Done && ctx.ui.IsControlEnabled(kIdTidy);
  ctx.ui.FocusControl(again ? kIdTidy : kIdOk);
}

}  // namespace quillet
