#pragma once
// Values the kernel shows one to a file under /sys.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace quillet {

// The first line, without its end; empty when the file does not read.
std::string ReadFirstLine(const std::filesystem::path& path);

// A decimal number; 0 when the file does not read.
uint64_t ReadNumber(const std::filesystem::path& path);

// A device number written "major:minor"; 0 when the file holds no such text.
dev_t ReadDevNumber(const std::filesystem::path& path);

// A device number as sysfs writes it, "major:minor": its folder's name under
// /sys/dev/block.
std::string DevText(dev_t dev);

}  // namespace quillet
