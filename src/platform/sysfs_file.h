#pragma once
// Values the kernel shows one to a file under /sys.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/outcome.h"

namespace quillet {

// The first line, without its end; empty when the file does not read. For
// what is only shown: nothing known is nothing shown.
std::string ReadFirstLine(const std::filesystem::path& path);

// The same for a probe that must not guess: a file that does not read leaves
// the use of the drive unknown, and the failure names it with the system's
// reason.
Result<std::string> ReadSysfsLine(const std::filesystem::path& path);

// A decimal number; a failure as above, also when the file holds none.
Result<uint64_t> ReadNumber(const std::filesystem::path& path);

// A device number written "major:minor"; a failure as above, also when the
// file holds no such text.
Result<dev_t> ReadDevNumber(const std::filesystem::path& path);

// Why a file or folder a probe needs does not read: `path: the system's text`.
Failure UseUnknown(const std::filesystem::path& path, int error);

// A device number as sysfs writes it, "major:minor": its folder's name under
// /sys/dev/block.
std::string DevText(dev_t dev);

}  // namespace quillet
