#pragma once
// A saved table as read back from its file: what an undo plans from.
#include <array>
#include <cstdint>

#include "gpt/disk_layout.h"

namespace quillet {

// The blocks of the file stay 512 bytes on every sector size.
inline constexpr uint32_t kBackupBlockBytes = 512;

struct SavedTable {
  std::array<uint8_t, kBackupBlockBytes> mbr{};
  std::array<uint8_t, kBackupBlockBytes> primaryHeader{};
  std::array<uint8_t, kBackupBlockBytes> backupHeader{};
  std::array<uint8_t, gpt::kArrayBytes> entries{};
};

}  // namespace quillet
