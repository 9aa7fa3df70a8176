#include "drive/drive_name.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/text.h"
#include "platform/sysfs_file.h"
#include "res/messages.h"

namespace quillet {
namespace {

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string SizeText(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = double(bytes);
  size_t unit = 0;
  // A value that rounds to 1024 is shown in the next unit, as 1 of it.
  while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  std::string number = Format("%.1f", value);
  if (number.ends_with(".0")) number.resize(number.size() - 2);
  return number + " " + kUnits[unit];
}

std::string DeviceOrigin(const std::string& path, const std::string& sysRoot) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
  const std::filesystem::path dev = std::filesystem::path(sysRoot) / "dev/block" / DevText(st.st_rdev);
  if (const std::string backing = ReadFirstLine(dev / "loop/backing_file"); !backing.empty())
    return Format(text::kDriveLoopOf, backing.c_str());
  const std::string vendor = Trimmed(ReadFirstLine(dev / "device/vendor"));
  const std::string model = Trimmed(ReadFirstLine(dev / "device/model"));
  return Trimmed(vendor + " " + model);
}

std::string DriveNameText(const std::string& path, uint64_t bytes, const std::string& sysRoot) {
  std::string line = path + "  " + SizeText(bytes);
  if (const std::string origin = DeviceOrigin(path, sysRoot); !origin.empty()) line += "  " + origin;
  return line;
}

}  // namespace quillet
