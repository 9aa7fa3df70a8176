#pragma once
// What names a drive for a user who sees only "phyN": its path, its size as
// lsblk shows it and, where the system knows them, the disk's vendor and
// model or the file a loop device stands for; for a VM image, its format.
#include <cstdint>
#include <string>

namespace quillet {

// Bytes in binary units with at most one decimal, as lsblk counts them:
// "192 MiB", "238.5 GiB", "1.8 TiB".
[[nodiscard]] std::string SizeText(uint64_t bytes);

// The vendor and model of the disk at `path` from `sysRoot`, or a loop
// device's backing file; empty for a file or when the system says nothing.
[[nodiscard]] std::string DeviceOrigin(const std::string& path, const std::string& sysRoot = "/sys");

// The origin of a drive whose bytes are in the image format `format`
// (QEMU's name, Drive::FormatName()): "qcow2 イメージ"; for an empty format
// (a device or a raw file), DeviceOrigin.
[[nodiscard]] std::string DriveOrigin(const std::string& path, const std::string& format,
                                      const std::string& sysRoot = "/sys");

// "path  size  origin" on one line.
[[nodiscard]] std::string DriveNameText(const std::string& path, uint64_t bytes, const std::string& format,
                                        const std::string& sysRoot = "/sys");

}  // namespace quillet
