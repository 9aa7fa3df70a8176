#include "inspect/drive_loading.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/text.h"
#include "inspect/backup_gpt_check.h"
#include "inspect/gpt_report.h"
#include "inspect/mbr_report.h"
#include "inspect/tail_room.h"
#include "res/messages.h"

namespace quillet {

namespace {

bool SupportedSectorSize(uint32_t bytes) {
  // The MBR fields need 512 bytes; the 1 MiB rounding needs a power of two.
  return bytes >= 512 && bytes <= kMaxSectorSize && (bytes & (bytes - 1)) == 0;
}

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// What the table of sector 0 tells beyond the report.
struct TableFindings {
  bool foundMovable = false;  // the tidy may be offered
  uint64_t tailBase = 0;      // the first LBA above every partition
};

// The geometry, the length, sector 0 and the table it holds, into `s`.
Result<TableFindings> ReadTables(DriveState& s, Drive& drive) {
  if (!drive.QueryGeometry(s.geometry)) return DriveFailure(drive, FailureCode::ReadFailed, text::kDriveInfoFailed);
  if (!SupportedSectorSize(s.geometry.bytesPerSector))
    return Failure::Plain(FailureCode::Unsupported, text::kUnsupportedSectorSize);
  if (!drive.QueryLength(s.diskLength)) return DriveFailure(drive, FailureCode::ReadFailed, text::kDriveInfoFailed);

  s.sectorSize = s.geometry.bytesPerSector;
  s.totalSectors = s.diskLength / int64_t(s.sectorSize);
  s.copyChunkSectors = kTransferBytes / s.sectorSize;
  s.alignSectors = kAlignBytes / s.sectorSize;
  s.alignMask = ~s.alignSectors + 1;
  s.load = LoadState::TableUnread;

  // Read aside: a failed read leaves the record's sector as it was.
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> sector{};
  if (!drive.Read(sector.data(), s.sectorSize))
    return DriveFailure(drive, FailureCode::ReadFailed, text::kReadSector0Failed);
  std::memcpy(s.mbrSector.data(), sector.data(), s.sectorSize);
  const uint8_t* sector0 = s.mbrSector.data();

  if (LoadLe16(sector0 + mbr::kSignatureOffset) != mbr::kSignature) {
    if (!AllZero(sector0, s.sectorSize)) return Failure::Plain(FailureCode::TableInvalid, text::kSector0Invalid);
    s.statusText = text::kReportNone;
    s.load = LoadState::None;
    return TableFindings{};
  }
  if (!IsProtectiveMbr(sector0)) {
    s.statusText = ListMbr(sector0, s.sectorSize);
    s.load = LoadState::Mbr;
    return TableFindings{};
  }
  if (Status gpt = ReadAndValidateGpt(drive, s); !gpt) {
    // Read errors say nothing of the table; a failed check says it is broken.
    if (gpt.failure().code == FailureCode::TableInvalid) s.load = LoadState::GptPrimaryBroken;
    return gpt.failure();
  }
  GptListing listing = ListGpt(s.gptEntries.data(), s.sectorSize);
  s.statusText = std::move(listing.report);
  s.load = LoadState::Gpt;
  if (listing.foundMovable) s.tailRoomLast = listing.tailBase;
  return TableFindings{listing.foundMovable, listing.tailBase};
}

}  // namespace

Status LoadDrive(DriveState& s, DriveOpener& opener, const std::string& path) {
  s.load = LoadState::NotLoaded;
  s.tidyOffered = false;
  s.backupGpt.reset();
  s.statusText.clear();
  s.devicePath = path;
  s.format.clear();
  s.givesStorageBack = false;

  TableFindings found;
  {
    std::unique_ptr<Drive> drive = opener.Open(s.devicePath, OpenMode::Read);
    if (!drive) return OpenFailure(opener, text::kOpenDriveFailed);
    s.format = drive->FormatName();
    s.givesStorageBack = drive->GivesStorageBack();
    Result<TableFindings> tables = ReadTables(s, *drive);
    if (!tables) {
      s.statusText.clear();
      return tables.failure();  // the drive is closed on the way out
    }
    found = tables.value();
  }
  s.backupGpt = CheckLoadedBackupGpt(opener, s);

  // The tidy is offered only when the places it would rewrite agree with the
  // table; otherwise the report stands alone.
  if (!found.foundMovable || !GptPlacesAgree(s)) return {};
  s.tailBase = found.tailBase;
  const TailRoom room = ComputeTailRoom(LoadLe64(s.gptHeader.data() + gpt::kAlternateLbaOffset), s.sectorSize,
                                        s.alignMask, found.tailBase);
  s.tailRoomSectors = room.sectors;
  s.tailRoomLast = room.last;
  s.tidyOffered = true;
  return {};
}

std::vector<int> ProbeDrives(DriveOpener& opener, const DriveMap& driveMap) {
  std::vector<int> numbers;
  for (const ProbedDrive& d : ProbeDrivesInDetail(opener, driveMap).opened) numbers.push_back(d.number);
  return numbers;
}

DriveProbe ProbeDrivesInDetail(DriveOpener& opener, const DriveMap& driveMap) {
  DriveProbe probe;
  for (int n = 0; n < DriveMap::kMaxDrives; ++n) {
    const std::string path = driveMap.PathFor(n);
    if (path.empty()) continue;
    const std::unique_ptr<Drive> drive = opener.Open(path, OpenMode::Read);  // closed at once
    if (!drive) {
      probe.notOpened.push_back({path, opener.LastOpenError()});
      continue;
    }
    int64_t bytes = 0;
    if (!drive->QueryLength(bytes)) bytes = 0;
    probe.opened.push_back({n, path, uint64_t(bytes), drive->FormatName()});
  }
  return probe;
}

std::string DevicesTriedText(const DriveMap& driveMap) {
  std::string tried;
  for (int n = 0; n < DriveMap::kMaxDrives; ++n) {
    const std::string path = driveMap.PathFor(n);
    if (path.empty()) continue;
    tried += (tried.empty() ? "" : ", ") + path;
  }
  return tried.empty() ? std::string(text::kNoDevicesFound) : Format(text::kDevicesTried, tried.c_str());
}

}  // namespace quillet
