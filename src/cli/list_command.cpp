#include "cli/list_command.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/json_output.h"
#include "cli/terminal_text.h"
#include "common/text.h"
#include "platform/sysfs_device.h"
#include "res/messages.h"

namespace quillet {
namespace {

using Json = nlohmann::ordered_json;

Json DriveJson(int number, const std::string& path, Drive& drive) {
  DiskGeometry geometry;
  int64_t length = 0;
  const bool known = drive.QueryGeometry(geometry) && drive.QueryLength(length) && geometry.bytesPerSector > 0;
  Json j{{"drive", Format(text::kDriveItem, number)},
         {"path", path},
         {"imageFormat", ImageFormatWord(drive.FormatName())},
         {"sectorSize", known ? Json(geometry.bytesPerSector) : Json(nullptr)},
         {"totalSectors", known ? Json(uint64_t(length) / geometry.bytesPerSector) : Json(nullptr)},
         {"sizeBytes", known ? Json(length) : Json(nullptr)}};
  if (const std::string model = ReadSysfsDevice(path).model; !model.empty()) j["model"] = model;
  return j;
}

// Why the last open failed, on one line: the opener's own failure (a tool
// to install, an image it does not open) or the system's text.
std::string RefusalReason(const DriveOpener& opener) {
  const std::optional<Failure> own = opener.LastOpenFailure();
  if (!own) return opener.LastOpenError();
  std::string reason = own->TextWithReason();
  for (char& c : reason)
    if (c == '\n') c = ' ';
  return reason;
}

}  // namespace

int ListDrives(const DriveMap& map, DriveOpener& opener, bool json) {
  Json drives = Json::array();
  std::vector<std::string> refusals;  // `path: reason` for each path that did not open
  bool any = false;
  for (int n = 0; n < DriveMap::kMaxDrives; ++n) {
    const std::string path = map.PathFor(n);
    if (path.empty()) continue;
    const std::unique_ptr<Drive> drive = opener.Open(path, OpenMode::Read);
    if (!drive) {
      refusals.push_back(path + ": " + RefusalReason(opener));
      continue;
    }
    any = true;
    if (json)
      drives.push_back(DriveJson(n, path, *drive));
    else
      std::cout << Format(text::kDriveItem, n) << "\t" << TerminalSafe(path) << "\n";
  }
  // A script reads either the whole array or nothing.
  if (any && json) std::cout << drives.dump(2) << "\n";
  if (any) return kExitOk;
  std::cerr << text::kCaptionError << ": " << text::kNoDriveOpened << "\n";
  if (refusals.empty()) std::cerr << text::kNoDevicesFound + 1 << "\n";  // past its leading line feed
  for (const std::string& line : refusals) std::cerr << TerminalSafe(line) << "\n";
  return kExitError;
}

}  // namespace quillet
