#include "tidy/tidy_command.h"

#include <memory>

#include "common/text.h"
#include "plan/duplicate_guids.h"
#include "plan/plan_byte_ranges.h"
#include "plan/tidy_plan.h"
#include "res/messages.h"
#include "tidy/run_flow.h"
#include "tidy/run_opening.h"
#include "write/table_backup_file.h"
#include "write/write_access.h"

namespace quillet {

Result<int> ParseMarginText(const std::string& marginText) {
  const auto value = static_cast<uint32_t>(ParseLeadingInteger(marginText));
  // Valid only when the number written back is the very text read.
  if (value > 100 || Format("%u", value) != marginText)
    return Failure::Plain(FailureCode::Refused, text::kMarginInvalid);
  return int(value);
}

uint32_t MarginSectors(int marginMb, uint32_t sectorSize) {
  return uint32_t(uint64_t(marginMb) * kAlignBytes / sectorSize);
}

namespace {

// Runs the moves and the new table of `preview`, the plan the user
// confirmed, once the drive is checked to be the one loaded.
TidyOutcome RunTidy(DriveState& s, DriveOpener& opener, TidyRequest& request, const TidyPreview& preview) {
  // Made before the drive is opened: nothing is allocated once writes begin.
  const auto buffers = std::make_unique<TransferBuffers>();
  const PlannedRun run{
      .plan = preview,
      .rewritesBackup = preview.RewritesBackupFirst(),
      .executes = preview.WritesTable(),
      .newEntries = preview.NewTableEntries(),
      .saveTo = preview.ChangesDrive() ? request.TableBackup() : TableBackupTarget{},
      .planNow = {},
  };
  return RunPlan(s, opener, *buffers, request.Progress(), run);
}

}  // namespace

TidyOutcome Tidy(DriveState& s, DriveOpener& opener, TidyRequest& request) {
  if (!s.SizeKnown()) return Ended(TidyEnd::NotLoaded);
  if (!s.tidyOffered && (s.load == LoadState::GptPrimaryBroken))
    return AfterPrimaryRebuilt(s, opener, request, [&] { return Tidy(s, opener, request); });
  // The dialog's button is disabled then; a caller that gets here anyway
  // changes nothing.
  if (!s.tidyOffered) return Ended(TidyEnd::NotOffered);
  if (std::optional<Failure> duplicates = DuplicateGuidRefusal(s.gptEntries.data()))
    return Ended(TidyEnd::Failed, *duplicates);
  const Result<int> margin = ParseMarginText(request.MarginText());
  if (!margin) return Ended(TidyEnd::MarginInvalid);
  const uint32_t marginSectors = MarginSectors(margin.value(), s.sectorSize);
  // Made from the loaded table, which the run checks is still on the drive;
  // the loaded table and room stay as they are, so a failed run leaves
  // nothing consumed for the next one.
  const auto preview = std::make_unique<TidyPreview>(PreviewTidy(s, marginSectors));
  // The run takes the access again once the user has agreed.
  return AskThenRun([&] { return Refusal(TakeWriteAccess(s, opener, PlanByteRanges(*preview))); },
                    [&] { return request.Confirm(*preview); },
                    [&] {
                      TidyOutcome run = RunTidy(s, opener, request, *preview);
                      run.marginSectors = marginSectors;
                      return run;
                    });
}

}  // namespace quillet
