#pragma once
// The sizes the whole tool works with.
#include <cstddef>
#include <cstdint>

namespace quillet {

inline constexpr uint32_t kTransferBytes = 2 * 1024 * 1024;  // largest run moved by one read or write
inline constexpr uint32_t kAlignBytes = 1024 * 1024;         // placement unit of moved partitions
inline constexpr uint32_t kMinSectorSize = 512;
inline constexpr uint32_t kMaxSectorSize = 4096;
// Drives 0 to 9: the drive list and the paths on a command line.
inline constexpr int kMaxDrives = 10;
// Buffers aligned to this suit direct I/O on every supported sector size.
inline constexpr size_t kBufferAlign = kMaxSectorSize;

}  // namespace quillet
