#include "tidy/tidy_command.h"

#include <memory>

#include "common/text.h"
#include "inspect/gpt_report.h"
#include "res/messages.h"
#include "tidy/copy_sector_range.h"
#include "tidy/drive_in_use.h"
#include "tidy/gpt_rewrite.h"
#include "tidy/tidy_plan.h"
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
  if (DriveInUse(s.devicePath)) {
    ctx.ShowError(text::kDriveInUse);
    return false;
  }
  std::unique_ptr<Drive> drive = ctx.opener.Open(s.devicePath, OpenMode::ReadWrite);
  if (!drive) {
    ctx.ShowError(text::kOpenForWriteFailed);
    return false;
  }

  // The loaded table and room stay as loaded: the plan works on copies, so a
  // failed run leaves nothing consumed for the next one.
  const TidyPlan plan = PlanTidy(PlanInputFor(s));
  s.newEntries = plan.newEntries;

  uint64_t total = 0;
  for (const PlannedMove& move : plan.moves) total += 2 * uint64_t(move.count);
  CopyProgress progress(ctx.ui, total);
  bool copied = true;
  // A move onto its own sectors changes sectors the loaded table describes.
  bool loadedTableStale = false;
  for (const PlannedMove& move : plan.moves) {
    loadedTableStale |= RunsOverlap(move.source, move.destination, move.count);
    ctx.ui.DescribeMove(move.slot, GptEntryName(gpt::Entry(s.gptEntries.data(), move.slot)), move.source,
                        move.destination, move.count, s.sectorSize);
    copied = CopySectorRange(ctx, *drive, move.source, move.destination, move.count, &progress);
    if (!copied) break;
  }
  if (!plan.moves.empty()) ctx.ui.EndProgress();
  bool committed = false;
  if (!copied) {
    drive.reset();  // the message was shown
  } else if (!plan.moves.empty() && !drive->Flush()) {
    // The moved data must be on the medium before a table points at it.
    const std::string error = drive->ErrorText();
    drive.reset();
    ctx.ShowError(Format(text::kWritePartitionFailed, error.c_str()));
  } else {
    committed = CommitGpt(ctx, std::move(drive), !plan.moves.empty());
    // A failed rewrite may have left the new primary table on the drive.
    loadedTableStale |= !committed && !plan.moves.empty();
  }
  if (loadedTableStale && !committed) WithdrawTidy(ctx);
  return committed;
}

}  // namespace quillet
