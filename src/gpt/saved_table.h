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

namespace quillet {

inline constexpr uint32_t kBackupBlockBytes = 512;
inline constexpr uint32_t kTableBackupBytes = 3 * kBackupBlockBytes + gpt::kArrayBytes;  // 17,920

// A saved table as read back from its file.
struct SavedTable {
  std::array<uint8_t, kBackupBlockBytes> mbr{};
  std::array<uint8_t, kBackupBlockBytes> primaryHeader{};
  std::array<uint8_t, kBackupBlockBytes> backupHeader{};
  std::array<uint8_t, gpt::kArrayBytes> entries{};
};

// The saved table's bytes for a drive of `sectorSize`-byte sectors: sector 0
// as `mbrSector`, the primary header built from `loadedHeader` for
// `entries`, the backup header that primary implies, the entries.
[[nodiscard]] std::vector<uint8_t> SavedTableBytes(const uint8_t* mbrSector, const uint8_t* loadedHeader,
                                                   uint32_t sectorSize, const uint8_t* entries);

// The saved table in `bytes`, checked: the length, the MBR signature, the
// primary header's signature, size, CRC and geometry (MyLBA 1, entries at
// LBA 2, 128 entries of 128 bytes), the entry array's CRC, and the backup
// header's signature, size and CRC, its place and its entry array's CRC.
[[nodiscard]] Result<SavedTable> ParseTableBackup(const std::vector<uint8_t>& bytes);

}  // namespace quillet
