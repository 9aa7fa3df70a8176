#include "ui/drive_view.h"

#include <algorithm>
#include <cstdint>

#include "common/text.h"
#include "inspect/drive_loading.h"
#include "res/control_ids.h"
#include "res/messages.h"
#include "tidy/gpt_repair.h"

namespace quillet {

void DialogContext::ShowError(const std::string& message) const {
  ui.ShowMessage(message, text::kCaptionError, MessageButtons::Ok, MessageIcon::None);
}

void EnumerateDrives(DialogContext& ctx) {
  DriveState& s = ctx.state;
  const std::vector<int> numbers = ProbeDrives(ctx.opener, ctx.driveMap);
  s.driveCount = int32_t(numbers.size());
  for (int n : numbers) ctx.ui.AddListItem(kIdDriveList, Format(text::kDriveItem, n));
  if (!numbers.empty()) s.driveNumber = numbers.front();
  ctx.ui.SelectListItem(kIdDriveList, numbers.empty() ? -1 : 0);
  ctx.ui.SelectListItem(kIdMarginList, s.marginIndex);
  ShowDrive(ctx);
}

void OnDriveSelChange(DialogContext& ctx) {
  const int item = ctx.ui.SelectedListItem(kIdDriveList);
  const std::string itemText = item < 0 ? std::string() : ctx.ui.ListItemText(kIdDriveList, item);
  // "phyN": the number behind the first three characters. A shorter text
  // (nothing selected) keeps the drive shown.
  if (itemText.size() < 3) return;
  const int number = int(std::clamp<long>(ParseLeadingInteger(itemText.substr(3)), INT32_MIN, INT32_MAX));
  if (number == ctx.state.driveNumber) return;
  ctx.state.driveNumber = number;
  ShowDrive(ctx);
}

void ShowDrive(DialogContext& ctx) {
  DriveState& s = ctx.state;
  ctx.ui.SetControlText(kIdSectorCount, "");
  ctx.ui.SetControlText(kIdReport, "");
  ctx.ui.EnableControl(kIdTidy, false);

  Status loaded = LoadDrive(s, ctx.opener, ctx.driveMap.PathFor(s.driveNumber));
  if (s.driveReady) ctx.ui.SetControlText(kIdSectorCount, Format("%lld", static_cast<long long>(s.totalSectors)));
  if (!loaded) {
    Failure& failure = loaded.failure();
    // With no drive open at all, the user also learns which devices were looked at.
    if (failure.Is(text::kOpenDriveFailed) && s.driveCount == 0)
      failure.moreLines = DevicesTriedText(ctx.driveMap).substr(1);
    // A broken primary with a valid backup at the end: the tidy rebuilds it first.
    if (BackupForPrimaryRebuild(ctx.opener, s)) {
      failure.moreLines += (failure.moreLines.empty() ? "" : "\n") + std::string(text::kPrimaryBrokenBackupValid);
      ctx.ui.EnableControl(kIdTidy, true);
    }
    return ctx.ShowError(failure);
  }
  ctx.ui.SetControlText(kIdReport, s.statusText);
  if (s.tidyOffered) ctx.ui.EnableControl(kIdTidy, true);
}

}  // namespace quillet
