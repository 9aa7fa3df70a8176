/*
 * Builds the line that describes a drive from its path, its size and its origin. The origin is the
 * image format when there is one, and otherwise what sysfs tells of the device.
 */
#include "drive/drive_name.h"

#include "common/text.h"
#include "platform/sysfs_device.h"
#include "res/messages.h"

namespace quillet {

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
  // 1536 bytes give "1.5 KiB", while 1048576 give "1.0" and so "1 MiB".
  if (number.ends_with(".0")) number.resize(number.size() - 2);
  return number + " " + kUnits[unit];
}

std::string DeviceOrigin(const std::string& path, const std::string& sysRoot) {
  const SysfsDevice device = ReadSysfsDevice(path, sysRoot);
  if (!device.backingFile.empty()) return Format(text::kDriveLoopOf, device.backingFile.c_str());
  // With one of the two empty, joining them gives the other without a stray blank; with both empty
  // the origin is empty.
  if (device.vendor.empty() || device.model.empty()) return device.vendor + device.model;
  return device.vendor + " " + device.model;
}

std::string DriveOrigin(const std::string& path, const std::string& format, const std::string& sysRoot) {
  // An image is a file: sysfs knows nothing of it.
  if (!format.empty()) return Format(text::kDriveImageOf, format.c_str());
  return DeviceOrigin(path, sysRoot);
}

std::string DriveNameText(const std::string& path, uint64_t bytes, const std::string& format,
                          const std::string& sysRoot) {
  std::string line = path + "  " + SizeText(bytes);
  // An empty origin adds nothing, so the line has no trailing blanks.
  if (const std::string origin = DriveOrigin(path, format, sysRoot); !origin.empty()) line += "  " + origin;
  return line;
}

}  // namespace quillet
