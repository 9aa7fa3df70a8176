#include "tidy/tidy_command.h"

#include <memory>

#include "common/text.h"
#include "inspect/drive_loading.h"
#include "res/messages.h"
#include "tidy/drive_in_use.h"
#include "tidy/drive_recheck.h"
#include "tidy/held_signals.h"
#include "tidy/tidy_plan.h"
#include "tidy/tidy_run.h"
#include "ui/control_ids.h"
#include "ui/data_exchange.h"

namespace quillet {

int ParseMarginText(const std::string& marginText) {
  const auto value = static_cast<uint32_t>(ParseLeadingInteger(marginText));
  // Valid only when the number written back is the very text read.
  if (value > 100 || Format("%u", value) != marginText) return -1;
  return int(value);
}

void OnTidy(DialogContext& ctx) {
  DriveState& s = ctx.state;
  if (!s.driveReady) return ctx.ShowError(text::kNoBootSector);
  if (!s.tidyOffered) {
    // The button is disabled then; a caller that gets here anyway changes nothing.
    ctx.ui.ShowMessage(text::kNothingChanged, text::kCaptionWarning, MessageButtons::Ok, MessageIcon::None);
    return;
  }
  DoDataExchange(ctx, true);
  const int margin = ParseMarginText(ctx.ui.ControlText(kIdMarginList));
  if (margin < 0) {
    ctx.ShowError(text::kMarginInvalid);
    ctx.ui.FocusControl(kIdMarginList);
    return;
  }
  if (ctx.ui.ShowMessage(text::kConfirmTidy, text::kCaptionQuestion, MessageButtons::OkCancel, MessageIcon::Question) !=
      MessageAnswer::Ok)
    return;
  s.marginSectors = uint32_t(uint64_t(margin) * kAlignBytes / s.sectorSize);
  // An interrupt from here on waits until the drive is in order and the user
  // has been told how the tidy ended.
  HeldSignals held;
  if (!RunTidy(ctx)) return;
  ctx.ui.ShowMessage(text::kTidyDone, text::kCaptionDone, MessageButtons::Ok, MessageIcon::None);
  s.rebootPending = 1;
}

namespace {

PlanInput PlanInputFor(const DriveState& s) {
  const uint8_t* header = s.gptHeader.data();
  const uint64_t alternateLba = LoadLe64(header + gpt::kAlternateLba);
  return PlanInput{s.gptEntries.data(),
                   s.alignSectors,
                   s.alignMask,
                   s.tailRoomSectors,
                   s.tailRoomLast,
                   s.marginSectors,
                   LoadLe64(header + gpt::kFirstUsableLba),
                   LoadLe64(header + gpt::kLastUsableLba),
                   alternateLba - gpt::kArrayBytes / s.sectorSize,
                   uint64_t(s.totalSectors)};
}

// After a failure that changed sectors the loaded table relies on, a second
// run planned from that table could copy stale data over good data: the tidy
// stays off until the drive is loaded again.
void WithdrawTidy(DialogContext& ctx) {
  ctx.state.tidyOffered = false;
  ctx.ui.EnableControl(kIdTidy, false);
}

}  // namespace

bool RunTidy(DialogContext& ctx) {
  DriveState& s = ctx.state;
  s.tableAfterFailure = TableAfterFailure::Unchanged;
  if (DriveInUse(s.devicePath, TableByteRanges(s))) {
    ctx.ShowError(text::kDriveInUse);
    return false;
  }
  std::unique_ptr<Drive> drive = ctx.opener.Open(s.devicePath, OpenMode::ReadWrite);
  if (!drive) {
    ctx.ShowError(text::kOpenForWriteFailed);
    return false;
  }
  // The plan is made from the table the user saw; it must still be the one
  // on the drive, now that nobody else can open it for writing.
  auto inForce = std::make_unique<TableOnDrive>();
  if (const char* failure = CheckDriveUnchangedSinceLoad(*drive, s, *inForce)) {
    drive.reset();
    ctx.ShowError(failure);
    // Show the table as it is now.
    if (failure == text::kDriveChangedSinceLoad) LoadDrive(ctx);
    return false;
  }

  // The loaded table and room stay as loaded: the plan works on copies, so a
  // failed run leaves nothing consumed for the next one.
  const PlanInput input = PlanInputFor(s);
  const TidyPlan plan = PlanTidy(input);
  s.newEntries = plan.newEntries;
  if (plan.moves.empty()) {
    drive.reset();
    ctx.ui.ShowMessage(text::kNothingChanged, text::kCaptionWarning, MessageButtons::Ok, MessageIcon::None);
    return false;
  }

  const TidyRunResult result = ExecuteTidyPlan(ctx, drive, input, plan, *inForce);
  if (result.committed) return true;
  drive.reset();
  s.tableAfterFailure = result.table;
  if (result.failure) ctx.ShowError(*result.failure);
  if (result.table != TableAfterFailure::Unchanged || result.dataDisplaced || result.commitFailed) WithdrawTidy(ctx);
  return false;
}

}  // namespace quillet
