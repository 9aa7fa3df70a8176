/*
 * Names an image drive by path, size in bytes and format; an unknown size gives nothing.
 */
#include "present/image_drive_line.h"

#include "drive/drive_name.h"

namespace quillet {

std::string ImageDriveLine(const DriveState& s) {
  if (s.format.empty() || !s.SizeKnown()) return {};
  return DriveNameText(s.devicePath, uint64_t(s.totalSectors) * s.sectorSize, s.format);
}

}  // namespace quillet
