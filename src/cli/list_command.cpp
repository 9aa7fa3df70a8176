#include "cli/list_command.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/terminal_text.h"
#include "common/text.h"
#include "res/messages.h"

namespace quillet {
namespace {

using Json = nlohmann::ordered_json;

// The model the kernel knows for a block device (/sys/block/NAME/device/model),
// trimmed; empty for an image file or a device that names none.
std::string ModelOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::ifstream in("/sys/block/" + path.substr(slash + 1) + "/device/model");
  std::string model;
  std::getline(in, model);
  while (!model.empty() && (model.back() == ' ' || model.back() == '\n')) model.pop_back();
  return model;
}

Json DriveJson(int number, const std::string& path, Drive& drive) {
  DiskGeometry geometry;
  int64_t length = 0;
  const bool known = drive.QueryGeometry(geometry) && drive.QueryLength(length) && geometry.bytesPerSector > 0;
  Json j{{"drive", Format(text::kDriveItem, number)},
         {"path", path},
         {"sectorSize", known ? Json(geometry.bytesPerSector) : Json(nullptr)},
         {"totalSectors", known ? Json(uint64_t(length) / geometry.bytesPerSector) : Json(nullptr)},
         {"sizeBytes", known ? Json(length) : Json(nullptr)}};
  if (const std::string model = ModelOf(path); !model.empty()) j["model"] = model;
  return j;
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
      refusals.push_back(path + ": " + opener.LastOpenError());
      continue;
    }
    any = true;
    if (json)
      drives.push_back(DriveJson(n, path, *drive));
    else
      std::cout << Format(text::kDriveItem, n) << "\t" << TerminalSafe(path) << "\n";
  }
  if (json) std::cout << drives.dump(2) << "\n";
  if (any) return kExitOk;
  std::cerr << text::kCaptionError << ": " << text::kNoDriveOpened << "\n";
  if (refusals.empty()) std::cerr << text::kNoDevicesFound + 1 << "\n";  // past its leading line feed
  for (const std::string& line : refusals) std::cerr << TerminalSafe(line) << "\n";
  return kExitError;
}

}  // namespace quillet
