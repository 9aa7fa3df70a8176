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

// Whether the run may have left the drive other than the dialog shows it: it
// wrote a table or may have (a primary rebuilt, a backup rewritten, a table
// write that failed), or found one another program wrote.
bool DriveMayDiffer(const TidyOutcome& outcome) {
  return outcome.end == TidyEnd::Done || outcome.end == TidyEnd::DriveChanged || outcome.primaryRebuilt ||
         outcome.backupRewritten || outcome.withdrawn || outcome.table != TableAfterFailure::Unchanged;
}

void ShowBox(DialogContext& ctx, const TidyOutcome& outcome, const RunTexts& texts) {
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
      return ctx.ShowError(text::kMarginInvalid);
    case TidyEnd::Cancelled:
      return;
    case TidyEnd::DriveChanged:
      return ctx.ShowError(*outcome.failure);
    case TidyEnd::Failed: {
      // The box says, as the command line does, which table rules now.
      Failure shown = RunFailureShown(outcome);
      if (!saved.empty()) AddLine(shown.moreLines, saved);
      return ctx.ShowError(shown);
    }
    case TidyEnd::Done:
      ctx.ui.ShowMessageWithDetails(texts.done, text::kCaptionDone, MessageButtons::Ok, MessageIcon::None, saved, {});
      if (outcome.failure) ShowWarning(ctx, outcome.failure->TextWithReason().c_str());
      return;
  }
}

}  // namespace

void ShowRunOutcome(DialogContext& ctx, const TidyOutcome& outcome, const RunTexts& texts) {
  if (outcome.marginSectors) ctx.dialog.marginSectors = *outcome.marginSectors;
  if (outcome.end == TidyEnd::Done) ctx.dialog.rebootPending = true;
  // The drive as it now is, loaded again: under the box of a run that is
  // done, behind the box that tells how any other run ended. The load
  // offers 整理 again wherever a second run finishes the job.
  const bool reload = DriveMayDiffer(outcome);
  if (reload && outcome.end == TidyEnd::Done) ShowDrive(ctx);
  ShowBox(ctx, outcome, texts);
  if (reload && outcome.end != TidyEnd::Done) ShowDrive(ctx);
  // The focus goes back to 整理 while it is offered; after a run that
  // changed the drive, or once 整理 is off, to 終了, so that Enter ends the
  // dialog rather than pressing whichever control took the focus.
  if (outcome.end == TidyEnd::MarginInvalid) return ctx.ui.FocusControl(kIdMarginList);
  const bool again = outcome.end != TidyEnd::Done && ctx.ui.IsControlEnabled(kIdTidy);
  ctx.ui.FocusControl(again ? kIdTidy : kIdOk);
}

}  // namespace quillet
