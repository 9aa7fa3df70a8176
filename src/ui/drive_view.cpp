#include "ui/drive_view.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/text.h"
#include "drive/drive_name.h"
#include "inspect/drive_loading.h"
#include "inspect/gpt_report.h"
#include "present/load_notices.h"
#include "res/control_ids.h"
#include "res/messages.h"
#include "write/gpt_repair.h"
#include "write/rebuilt_primary_view.h"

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
        ctx.ui.SetListItemTip(kIdDriveList, i, DriveNameText(d.path, d.bytes, d.format));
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

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// What the load found that the report leaves out, one line each, as the
// command line tells it.
std::string NoticeText(DialogContext& ctx) { return JoinLines(LoadNotices(ctx.state, ctx.opener, nullptr)); }

// Why the load just made does not offer the tidy, in the checks' order.
const char* TidyOffReason(const DriveState& s) {
  switch (s.load) {
    case LoadState::None:
      return text::kTidyOffNoTable;
    case LoadState::Mbr:
      return text::kTidyOffMbr;
    case LoadState::Gpt:
      break;
    default:
      return text::kTidyOffNotLoaded;
  }
  const uint8_t* entries = s.gptEntries.data();
  if (ReportTypeTable(entries).data() != GptWindowsTypes().data()) return text::kTidyOffOtherTypes;
  if (!ListGpt(entries, s.sectorSize).foundMovable) return text::kTidyOffNothingToMove;
  return text::kTidyOffPlacesDisagree;
}

// 整理 and its tip: the reason while it is greyed, none while it is offered.
void OfferTidy(DialogContext& ctx, bool offered) {
  ctx.ui.EnableControl(kIdTidy, offered);
  ctx.ui.SetControlTip(kIdTidy, offered ? std::string() : TidyOffReason(ctx.state));
}

// The load's hint for a broken primary as the dialog words it: its 整理
// rebuilds the primary first.
std::string TidyRebuildHint(const DriveState& s, const GptCopy& backup) {
  if (!BackupBeforeLastLba(s, backup)) return text::kPrimaryBrokenBackupValidTidy;
  return Format(text::kPrimaryBrokenBackupBeforeEndValidTidy,
                static_cast<unsigned long long>(LoadLe64(backup.header.data() + gpt::kMyLbaOffset)));
}

// The partitions of a drive whose primary is broken, as the drive will read
// once the tidy has rebuilt it from `backup`; empty when it would not load.
std::string RebuiltReport(DialogContext& ctx, const GptCopy& backup) {
  RebuiltPrimaryOpener rebuilt(ctx.opener, backup, ctx.state.sectorSize);
  const auto state = std::make_unique<DriveState>();
  if (!LoadDrive(*state, rebuilt, ctx.state.devicePath)) return {};
  return state->statusText;
}

// A broken primary with a valid backup: the tidy rebuilds it first. The box
// and the notice say so, and the report lists the backup's partitions, which
// the notice names as such.
void ShowRebuildable(DialogContext& ctx, Failure& failure, const GptCopy& backup) {
  std::vector<std::string> lines = LoadNotices(ctx.state, ctx.opener, &backup);
  if (!lines.empty()) lines.front() = TidyRebuildHint(ctx.state, backup);
  failure.moreLines += (failure.moreLines.empty() ? "" : "\n") + JoinLines(lines);
  const std::string report = RebuiltReport(ctx, backup);
  if (!report.empty()) lines.insert(lines.begin() + (lines.empty() ? 0 : 1), text::kReportFromBackupNotice);
  ctx.ui.SetControlText(kIdReport, report);
  ctx.ui.SetControlText(kIdLoadNotice, JoinLines(lines));
  ctx.ui.EnableControl(kIdTidy, true);
  ctx.ui.SetControlTip(kIdTidy, {});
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
  return DriveNameText(path, uint64_t(s.totalSectors) * s.sectorSize, s.format);
}

void ShowDrive(DialogContext& ctx) {
  DriveState& s = ctx.state;
  ctx.ui.SetControlText(kIdSectorCount, "");
  ctx.ui.SetControlText(kIdReport, "");
  ctx.ui.SetControlText(kIdLoadNotice, "");

  Status loaded = LoadDrive(s, ctx.opener, ctx.driveMap.PathFor(ctx.dialog.driveNumber));
  ctx.ui.SetControlText(kIdDriveName, ShownDriveName(ctx));
  if (s.SizeKnown()) ctx.ui.SetControlText(kIdSectorCount, Format("%lld", static_cast<long long>(s.totalSectors)));
  if (!loaded) {
    Failure& failure = loaded.failure();
    // With no drive open at all, the user also learns which devices were looked at.
    if (failure.code == FailureCode::OpenFailed && ctx.dialog.driveCount == 0)
      failure.moreLines = DevicesTriedText(ctx.driveMap).substr(1);
    // A read that failed is no verdict on the backup: no hint either.
    if (const Result<std::unique_ptr<GptCopy>> backup = BackupForPrimaryRebuild(ctx.opener, s);
        backup && backup.value())
      ShowRebuildable(ctx, failure, *backup.value());
    else
      OfferTidy(ctx, false);
    return ctx.ShowError(failure);
  }
  ctx.ui.SetControlText(kIdReport, s.statusText);
  ctx.ui.SetControlText(kIdLoadNotice, NoticeText(ctx));
  OfferTidy(ctx, s.tidyOffered);
}

}  // namespace quillet
