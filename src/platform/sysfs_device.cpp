/*
 * Turns a path into a device number with stat, then reads that number's folder under dev/block,
 * where a missing file just leaves its field empty.
 */
#include "platform/sysfs_device.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/sysfs_file.h"

namespace quillet {
namespace {

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // For " ATA " first is 1 and the last non-blank is 3, so 3 - 1 + 1 = 3 characters stay.
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

SysfsDevice ReadSysfsDevice(const std::string& path, const std::string& sysRoot) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
  const std::filesystem::path dev = std::filesystem::path(sysRoot) / "dev/block" / DevText(st.st_rdev);
  return {ReadFirstLine(dev / "loop/backing_file"), Trimmed(ReadFirstLine(dev / "device/vendor")),
          Trimmed(ReadFirstLine(dev / "device/model"))};
}

}  // namespace quillet
