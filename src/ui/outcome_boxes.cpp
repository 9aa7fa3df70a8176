#include "ui/outcome_boxes.h"

#include "res/control_ids.h"
#include "res/messages.h"
#include "ui/drive_view.h"

namespace quillet {
namespace {

void AddLine(std::string& lines, const std::string& line) { lines += (lines.empty() ? "" : "\n") + line; }

// Whether the run may have left the drive other than the dialog shows it: it
// wrote a table or may have (a primary rebuilt, a backup rewritten, a table
// write that failed), or found one another program wrote.
bool DriveMayDiffer(const TidyOutcome& outcome) {
  return outcome.end == TidyEnd::Done || outcome.end == TidyEnd::DriveChanged || outcome.primaryRebuilt ||
         outcome.backupRewritten || outcome.withdrawn || outcome.table != TableAfterFailure::Unchanged;
}

// The lines in their boxes. What the run did on the way (the table saved,
// the primary rebuilt, the backup rewritten) goes with the first box, under
// the 完了 box's text or at the end of any other's; with no box to go with,
// it is a 完了 box of its own. The drive on screen is loaded again by the
// caller, and the restart reminder comes when the dialog ends.
void ShowLines(DialogContext& ctx, const std::vector<OutcomeLine>& lines) {
  std::string steps;
  for (const OutcomeLine& line : lines)
    if (IsStepDone(line.kind)) AddLine(steps, line.text);
  const auto withSteps = [&steps](std::string text) {
    if (!steps.empty()) AddLine(text, steps);
    steps.clear();
    return text;
  };
  for (const OutcomeLine& line : lines) {
    switch (line.kind) {
      case OutcomeLineKind::Error:
        ctx.ShowError(withSteps(line.text));
        break;
      case OutcomeLineKind::Warning:
        ctx.ui.ShowMessage(withSteps(line.text), text::kCaptionWarning, MessageButtons::Ok, MessageIcon::None);
        break;
      case OutcomeLineKind::Done:
        ctx.ui.ShowMessageWithDetails(line.text, text::kCaptionDone, MessageButtons::Ok, MessageIcon::None, steps, {});
        steps.clear();
        break;
      case OutcomeLineKind::RestartReminder:
        ctx.dialog.rebootPending = true;
        break;
      default:
        break;
    }
  }
  if (!steps.empty()) ctx.ui.ShowMessage(steps, text::kCaptionDone, MessageButtons::Ok, MessageIcon::None);
}

}  // namespace

void ShowRunOutcome(DialogContext& ctx, const TidyOutcome& outcome, RunCommand command) {
  if (outcome.marginSectors) ctx.dialog.marginSectors = *outcome.marginSectors;
  // The drive as it now is, loaded again: under the box of a run that is
  // done, behind the box that tells how any other run ended. The load
  // offers 整理 again wherever a second run finishes the job.
  const bool done = outcome.end == TidyEnd::Done;
  const bool reload = DriveMayDiffer(outcome);
  if (reload && done) ShowDrive(ctx);
  ShowLines(ctx, OutcomeLines(command, outcome));
  if (reload && !done) ShowDrive(ctx);
  // The focus goes back to 整理 while it is offered; after a run that
  // changed the drive, or once 整理 is off, to 終了, so that Enter ends the
  // dialog rather than pressing whichever control took the focus.
  if (outcome.end == TidyEnd::MarginInvalid) return ctx.ui.FocusControl(kIdMarginList);
  const bool again = !done && ctx.ui.IsControlEnabled(kIdTidy);
  ctx.ui.FocusControl(again ? kIdTidy : kIdOk);
}

}  // namespace quillet
