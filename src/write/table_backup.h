#pragma once
// The partition table saved before a tidy, in the layout partitioning tools
// read back (`sgdisk --load-backup`): 512 bytes of the protective MBR, the
// first 512 bytes of the primary header sector, the first 512 bytes of the
// backup header sector, then the entry array. The blocks stay 512 bytes on
// every sector size.
#include <array>
#include <cstdint>
#include <vector>

#include "common/outcome.h"
#include "gpt/disk_layout.h"
#include "inspect/drive_state.h"
#include "plan/saved_table.h"

namespace quillet {

inline constexpr uint32_t kTableBackupBytes = 3 * kBackupBlockBytes + gpt::kArrayBytes;  // 17,920

// The file's bytes for the table loaded into `state`: its protective MBR,
// its primary header, the backup header that header implies, its entries.
[[nodiscard]] std::vector<uint8_t> TableBackupImage(const DriveState& state);

// The saved table in `bytes`, checked: the length, the MBR signature, the
// primary header's signature, size, CRC and geometry (MyLBA 1, entries at
// LBA 2, 128 entries of 128 bytes), the entry array's CRC, and the backup
// header's signature, size and CRC, its place and its entry array's CRC.
[[nodiscard]] Result<SavedTable> ParseTableBackup(const std::vector<uint8_t>& bytes);

}  // namespace quillet
