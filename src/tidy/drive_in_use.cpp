#include "tidy/drive_in_use.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace quillet {
namespace {

namespace fs = std::filesystem;

std::string DevText(dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); }

std::string ReadFirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool HasHolders(const fs::path& blockDir) {
  std::error_code ec;
  return fs::exists(blockDir / "holders", ec) && !fs::is_empty(blockDir / "holders", ec);
}

}  // namespace

bool DriveInUse(const std::string& devicePath, const std::string& procRoot, const std::string& sysRoot) {
  struct stat st {};
  if (::stat(devicePath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;

  // The disk and each of its partitions, as "major:minor".
  std::set<std::string> devices{DevText(st.st_rdev)};
  const fs::path diskDir = fs::path(sysRoot) / "dev/block" / DevText(st.st_rdev);
  if (HasHolders(diskDir)) return true;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(diskDir, ec)) {
    if (!fs::exists(entry.path() / "partition", ec)) continue;
    devices.insert(ReadFirstLine(entry.path() / "dev"));
    if (HasHolders(entry.path())) return true;
  }

  // A block device path, compared by device number.
  auto isOurs = [&devices](const std::string& path) {
    struct stat other {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &other) == 0 && S_ISBLK(other.st_mode) &&
           devices.count(DevText(other.st_rdev)) > 0;
  };

  // mountinfo: the third field is the mounted device's major:minor; file
  // systems that report their own number there (btrfs) still name the
  // device as the mount source, the second field after " - ".
  std::ifstream mountinfo(fs::path(procRoot) / "self/mountinfo");
  for (std::string line; std::getline(mountinfo, line);) {
    std::istringstream fields(line);
    std::string id, parent, dev;
    fields >> id >> parent >> dev;
    if (devices.count(dev)) return true;
    const size_t separator = line.find(" - ");
    if (separator == std::string::npos) continue;
    std::istringstream tail(line.substr(separator + 3));
    std::string type, source;
    tail >> type >> source;
    if (isOurs(source)) return true;
  }

  // swaps: the first field is a path.
  std::ifstream swaps(fs::path(procRoot) / "swaps");
  std::string line;
  std::getline(swaps, line);  // header
  while (std::getline(swaps, line))
    if (isOurs(line.substr(0, line.find_first_of(" \t")))) return true;
  return false;
}

}  // namespace quillet
