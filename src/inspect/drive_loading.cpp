#include "inspect/drive_loading.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/text.h"
#include "inspect/gpt_report.h"
#include "inspect/mbr_report.h"
#include "inspect/tail_room.h"
#include "res/messages.h"
#include "ui/control_ids.h"

namespace quillet {

void DialogContext::ShowError(const std::string& message) const {
  ui.ShowMessage(message, text::kCaptionError, MessageButtons::Ok, MessageIcon::None);
}

void EnumerateDrives(DialogContext& ctx) {
  DriveState& s = ctx.state;
  s.driveCount = 0;
  int firstItem = -1;
  for (int n = 0; n < DriveMap::kMaxDrives; ++n) {
    if (!ctx.opener.Open(ctx.driveMap.PathFor(n), OpenMode::Read)) continue;  // closed at once
    ctx.ui.AddListItem(kIdDriveList, Format(text::kDriveItem, n));
    if (firstItem == -1) {
      s.driveNumber = n;
      firstItem = s.driveCount;
    }
    ++s.driveCount;
  }
  ctx.ui.SelectListItem(kIdDriveList, firstItem);
  ctx.ui.SelectListItem(kIdMarginList, s.marginIndex);
  LoadDrive(ctx);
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
  LoadDrive(ctx);
}

namespace {

bool SupportedSectorSize(uint32_t bytes) {
  // The MBR fields need 512 bytes; the 1 MiB rounding needs a power of two.
  return bytes >= 512 && bytes <= kMaxSectorSize && (bytes & (bytes - 1)) == 0;
}

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// The open failure's message. When no drive opened at all, the user also
// learns which devices were looked at, or that none were found.
std::string OpenFailureText(const DialogContext& ctx) {
  if (ctx.state.driveCount > 0) return text::kOpenDriveFailed;
  std::string tried;
  for (int n = 0; n < DriveMap::kMaxDrives; ++n) {
    const std::string path = ctx.driveMap.PathFor(n);
    if (path.empty()) continue;
    tried += (tried.empty() ? "" : ", ") + path;
  }
  return std::string(text::kOpenDriveFailed) +
         (tried.empty() ? std::string(text::kNoDevicesFound) : Format(text::kDevicesTried, tried.c_str()));
}

// Steps 4 to 12 of a load; nullptr on success, else the failure's message.
// `foundMovable` tells the caller whether the tidy may be offered.
const char* ReadTables(DialogContext& ctx, Drive& drive, bool& foundMovable, uint64_t& tailBase) {
  DriveState& s = ctx.state;
  if (!drive.QueryGeometry(s.geometry)) return text::kDriveInfoFailed;
  if (!SupportedSectorSize(s.geometry.bytesPerSector)) return text::kUnsupportedSectorSize;
  if (!drive.QueryLength(s.diskLength)) return text::kDriveInfoFailed;

  s.sectorSize = s.geometry.bytesPerSector;
  s.totalSectors = s.diskLength / int64_t(s.sectorSize);
  s.copyChunkSectors = kTransferBytes / s.sectorSize;
  s.alignSectors = kAlignBytes / s.sectorSize;
  s.alignMask = ~s.alignSectors + 1;
  s.driveReady = 1;
  ctx.ui.SetControlText(kIdSectorCount, Format("%lld", static_cast<long long>(s.totalSectors)));

  if (!drive.Read(s.sectorBuffer.data(), s.sectorSize)) return text::kReadSector0Failed;
  std::memcpy(s.mbrSector.data(), s.sectorBuffer.data(), s.sectorSize);
  const uint8_t* sector0 = s.mbrSector.data();

  if (LoadLe16(sector0 + mbr::kSignatureOffset) != mbr::kSignature) {
    if (!AllZero(sector0, s.sectorSize)) return text::kSector0Invalid;
    s.statusText = text::kReportNone;
    return nullptr;
  }
  if (!IsProtectiveMbr(sector0)) {
    s.statusText = ListMbr(sector0, s.sectorSize);
    return nullptr;
  }
  if (const char* failure = ReadAndValidateGpt(drive, s)) return failure;
  GptListing listing = ListGpt(s.gptEntries.data(), s.sectorSize);
  s.statusText = std::move(listing.report);
  foundMovable = listing.foundMovable;
  tailBase = listing.tailBase;
  if (foundMovable) s.tailRoomLast = tailBase;
  return nullptr;
}

}  // namespace

void LoadDrive(DialogContext& ctx) {
  DriveState& s = ctx.state;
  s.driveReady = 0;
  s.tidyOffered = false;
  ctx.ui.SetControlText(kIdSectorCount, "");
  s.statusText.clear();
  ctx.ui.SetControlText(kIdReport, s.statusText);
  ctx.ui.EnableControl(kIdTidy, false);
  s.devicePath = ctx.driveMap.PathFor(s.driveNumber);

  bool foundMovable = false;
  uint64_t tailBase = 0;
  {
    std::unique_ptr<Drive> drive = ctx.opener.Open(s.devicePath, OpenMode::Read);
    if (!drive) return ctx.ShowError(OpenFailureText(ctx));
    if (const char* failure = ReadTables(ctx, *drive, foundMovable, tailBase)) {
      drive.reset();  // closed before the message
      s.statusText.clear();
      return ctx.ShowError(failure);
    }
  }  // closing steps: the drive is closed first

  ctx.ui.SetControlText(kIdReport, s.statusText);
  // The tidy is offered only when the places it would rewrite agree with the
  // table; otherwise the report stands alone.
  if (!foundMovable || !GptPlacesAgree(s)) return;
  const TailRoom room =
      ComputeTailRoom(LoadLe64(s.gptHeader.data() + gpt::kAlternateLba), s.sectorSize, s.alignMask, tailBase);
  s.tailRoomSectors = room.sectors;
  s.tailRoomLast = room.last;
  s.tidyOffered = true;
  ctx.ui.EnableControl(kIdTidy, true);
}

}  // namespace quillet
