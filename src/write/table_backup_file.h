#pragma once
// The saved table on disk: written to a temporary name, flushed, renamed and
// its folder flushed, so that a crash leaves either no file or the whole one.
// Paths are used as given, never passed to a shell.
#include <ctime>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "gpt/saved_table.h"
#include "inspect/drive_state.h"

namespace quillet {

// The file's bytes for the table loaded into `state`: its protective MBR,
// its primary header, the backup header that header implies, its entries.
[[nodiscard]] std::vector<uint8_t> TableBackupImage(const DriveState& state);

// Where a tidy saves the table as loaded, before its first write.
struct TableBackupTarget {
  enum class Where { None, Folder, File } where = Where::None;
  // For Folder, the folder that gets a new file (DefaultBackupFolder() but
  // in tests); for File, the file as the user gave it.
  std::string path;
};

// Where backups go unless a file is named: /var/lib/quillet/backups as root,
// else $XDG_STATE_HOME/quillet/backups ($HOME/.local/state when unset).
[[nodiscard]] std::string DefaultBackupFolder();

// The file name for the table of `state` saved at `when`: the disk GUID and
// the UTC time, "GUID-YYYYMMDDTHHMMSSZ.gpt".
[[nodiscard]] std::string BackupFileName(const DriveState& state, std::time_t when);

// Writes `bytes` to `path` (mode 0600), replacing a file of that name.
Status SaveBackupFile(const std::vector<uint8_t>& bytes, const std::string& path);

// Writes `bytes` into `folder` (made with mode 0700 where missing) under a
// new name for `state`; the path written on success.
[[nodiscard]] Result<std::string> SaveBackupInFolder(const std::vector<uint8_t>& bytes, const DriveState& state,
                                                     const std::string& folder);

// Saves the table loaded into `state` where `target` says; the path
// written, empty for None.
[[nodiscard]] Result<std::string> SaveTableBackup(const DriveState& state, const TableBackupTarget& target);

// The bytes of the file at `path`, up to one byte more than a backup holds.
[[nodiscard]] Result<std::vector<uint8_t>> ReadBackupFile(const std::string& path);

// The table saved in the file at `path`, read and checked; a failure names
// the file.
[[nodiscard]] Result<SavedTable> ReadSavedTable(const std::string& path);

// The backups in `folder` of the disk with `diskGuid` (registry form),
// newest first.
[[nodiscard]] std::vector<std::string> BackupsOfDisk(const std::string& folder, const std::string& diskGuid);

}  // namespace quillet
