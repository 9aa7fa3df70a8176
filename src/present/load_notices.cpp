#include "present/load_notices.h"

#include <memory>

#include "common/text.h"
#include "inspect/backup_gpt_check.h"
#include "inspect/backup_place.h"
#include "inspect/drive_loading.h"
#include "res/messages.h"
#include "write/rebuilt_primary_view.h"

namespace quillet {
namespace {

// The notices of the drive as it reads with its primary rebuilt from
// `backup`; none when it does not load so.
std::vector<std::string> RebuiltDriveNotices(const DriveState& s, DriveOpener& opener, const GptCopy& backup,
                                             const LoadNoticeChoice& choice) {
  RebuiltPrimaryOpener rebuilt(opener, backup, s.sectorSize);
  const auto state = std::make_unique<DriveState>();
  if (!LoadDrive(*state, rebuilt, s.devicePath)) return {};
  return LoadNotices(*state, rebuilt, nullptr, choice);
}

}  // namespace

std::vector<std::string> LoadNotices(const DriveState& s, DriveOpener& opener, const GptCopy* rebuildFrom,
                                     const LoadNoticeChoice& choice) {
  std::vector<std::string> lines;
  if (rebuildFrom) {
    lines.push_back(PrimaryRebuildHint(s, *rebuildFrom));
    if (choice.rebuiltDrive)
      for (std::string& line : RebuiltDriveNotices(s, opener, *rebuildFrom, choice)) lines.push_back(std::move(line));
  }
  if (choice.backupCheck && s.backupGpt)
    if (const char* line = BackupGptText(*s.backupGpt)) lines.emplace_back(line);
  // Told from the first sector on, though under a MiB reads as 0 MiB: the
  // tidy moves the backup all the same.
  if (choice.spaceBehindBackup && SectorsBehindBackup(s) > 0)
    lines.push_back(Format(text::kSpaceBehindBackupNotice, static_cast<unsigned long long>(MiBBehindBackup(s))));
  return lines;
}

std::vector<std::string> LoadNotices(const DriveState& s, DriveOpener& opener, const LoadNoticeChoice& choice) {
  // A read that failed is no verdict on the backup: no hint either.
  Result<std::unique_ptr<GptCopy>> found = BackupForPrimaryRebuild(opener, s);
  const std::unique_ptr<GptCopy> backup = found ? std::move(found.value()) : nullptr;
  return LoadNotices(s, opener, backup.get(), choice);
}

}  // namespace quillet
