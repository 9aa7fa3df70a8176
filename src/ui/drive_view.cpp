#include "ui/drive_view.h"

#include <algorithm>
#include <cstdint>

#include "common/text.h"
#include "drive/drive_name.h"
#include "inspect/drive_loading.h"
#include "present/load_notices.h"
#include "res/control_ids.h"
#include "res/messages.h"
#include "write/gpt_repair.h"

namespace quillet {

void DialogContext::ShowError(const std::string& message) const {
  ui.ShowMessage(message, text::kCaptionError, MessageButtons::Ok, MessageIcon::None);
}

namespace {

// Each item's tip names its drive; the list sorts, so tips follow the texts.
void NameItems(DialogContext& ctx, const std::vector<ProbedDrive>& drives) {
  for (const ProbedDrive& d : drives) {
    const std::string item = Format(text::kDriveItem, d.number);
    for (int i = 0; i < int(drives.size()); ++i)
      if (ctx.ui.ListItemText(kIdDriveList, i) == item)
        ctx.ui.SetListItemTip(kIdDriveList, i, DriveNameText(d.path, d.bytes));
  }
}

// Paths that did not open are named with their reasons, so that none goes
// missing from the list without a word (the numbers stay those of the paths).
void ShowPathsNotOpened(DialogContext& ctx, const std::vector<PathNotOpened>& notOpened) {
  std::string message = text::kPathsNotOpened;
  for (const PathNotOpened& p : notOpened)
    message += "\n" + Format(text::kPathNotOpened, p.path.c_str(), p.reason.c_str());
  ctx.ShowError(message);
}

// What the load found that the report leaves out, one line each, as the
// command line tells it.
std::string NoticeText(DialogContext& ctx, const GptCopy* rebuildFrom) {
  std::string text;
  for (const std::string& line : LoadNotices(ctx.state, ctx.opener, rebuildFrom))
    text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

void EnumerateDrives(DialogContext& ctx) {
  const DriveProbe probe = ProbeDrivesInDetail(ctx.opener, ctx.driveMap);
  ctx.dialog.driveCount = int32_t(probe.opened.size());
  for (const ProbedDrive& d : probe.opened) ctx.ui.AddListItem(kIdDriveList, Format(text::kDriveItem, d.number));
  NameItems(ctx, probe.opened);
  if (!probe.opened.empty()) ctx.dialog.driveNumber = probe.opened.front().number;
  ctx.ui.SelectListItem(kIdDriveList, probe.opened.empty() ? -1 : 0);
  ctx.ui.SelectListItem(kIdMarginList, ctx.dialog.marginIndex);
  // With none open, the load's own box names the devices tried.
  if (!probe.opened.empty() && !probe.notOpened.empty()) ShowPathsNotOpened(ctx, probe.notOpened);
  ShowDrive(ctx);
}

void OnDriveSelChange(DialogContext& ctx) {
  const int item = ctx.ui.SelectedListItem(kIdDriveList);
  const std::string itemText = item < 0 ? std::string() : ctx.ui.ListItemText(kIdDriveList, item);
  // "phyN": the number behind the first three characters. A shorter text
  // (nothing selected) keeps the drive shown.
  if (itemText.size() < 3) return;
  const int number = int(std::clamp<long>(ParseLeadingInteger(itemText.substr(3)), INT32_MIN, INT32_MAX));
  if (number == ctx.dialog.driveNumber) return;
  ctx.dialog.driveNumber = number;
  ShowDrive(ctx);
}

std::string ShownDriveName(const DialogContext& ctx) {
  const DriveState& s = ctx.state;
  const std::string path = ctx.driveMap.PathFor(ctx.dialog.driveNumber);
  if (path.empty() || !s.SizeKnown()) return path;
  return DriveNameText(path, uint64_t(s.totalSectors) * s.sectorSize);
}

void ShowDrive(DialogContext& ctx) {
  DriveState& s = ctx.state;
  ctx.ui.SetControlText(kIdSectorCount, "");
  ctx.ui.SetControlText(kIdReport, "");
  ctx.ui.SetControlText(kIdLoadNotice, "");
  ctx.ui.EnableControl(kIdTidy, false);

  Status loaded = LoadDrive(s, ctx.opener, ctx.driveMap.PathFor(ctx.dialog.driveNumber));
  ctx.ui.SetControlText(kIdDriveName, ShownDriveName(ctx));
  if (s.SizeKnown()) ctx.ui.SetControlText(kIdSectorCount, Format("%lld", static_cast<long long>(s.totalSectors)));
  if (!loaded) {
    Failure& failure = loaded.failure();
    // With no drive open at all, the user also learns which devices were looked at.
    if (failure.code == FailureCode::OpenFailed && ctx.dialog.driveCount == 0)
      failure.moreLines = DevicesTriedText(ctx.driveMap).substr(1);
    // A broken primary with a valid backup: the tidy rebuilds it first.
    // A read that failed is no verdict on the backup: no hint either.
    if (const Result<std::unique_ptr<GptCopy>> backup = BackupForPrimaryRebuild(ctx.opener, s);
        backup && backup.value()) {
      const std::string notices = NoticeText(ctx, backup.value().get());
      failure.moreLines += (failure.moreLines.empty() ? "" : "\n") + notices;
      ctx.ui.SetControlText(kIdLoadNotice, notices);
      ctx.ui.EnableControl(kIdTidy, true);
    }
    return ctx.ShowError(failure);
  }
  ctx.ui.SetControlText(kIdReport, s.statusText);
  ctx.ui.SetControlText(kIdLoadNotice, NoticeText(ctx, nullptr));
  if (s.tidyOffered) ctx.ui.EnableControl(kIdTidy, true);
}

}  // namespace quillet
