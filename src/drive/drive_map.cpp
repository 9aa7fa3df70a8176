/*
 * Builds the list that gives drive numbers their paths, either from a system directory or from the
 * caller's paths, and cuts it at kMaxDrives. FromSystem filters names with IsWholeDiskName and
 * orders them with NaturalLess, which compares family first and then run by run. A number is just
 * an index into that list.
 */
#include "drive/drive_map.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>

namespace quillet {

bool IsWholeDiskName(const std::string& name) {
  // The whole name must match, so partitions such as sda1 or nvme0n1p2 are left out.
  static const std::regex kWholeDisk(R"(^((sd|vd|xvd)[a-z]+|nvme[0-9]+n[0-9]+|mmcblk[0-9]+)$)");
  return std::regex_match(name, kWholeDisk);
}

namespace {

// Splits a name into runs of letters and runs of digits.
std::vector<std::string> Runs(const std::string& s) {
  std::vector<std::string> runs;
  for (char c : s) {
    const bool digit = std::isdigit(static_cast<unsigned char>(c));
    // A new run starts at the first character and wherever digits and non-digits meet: nvme10n1
    // gives nvme, 10, n, 1.
    if (runs.empty() || bool(std::isdigit(static_cast<unsigned char>(runs.back()[0]))) != digit) runs.emplace_back();
    runs.back() += c;
  }
  return runs;
}

// Shorter first, then by characters: for digit runs (leading zeros aside)
// that is numeric order, for letter runs the kernel's sdz < sdaa.
bool RunLess(const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }

int Family(const std::string& name) {
  static const char* const kFamilies[] = {"sd", "vd", "xvd", "nvme", "mmcblk"};
  // The prefix must stand at position 0, so xvda is not taken for the vd family.
  for (int i = 0; i < 5; ++i)
    if (name.rfind(kFamilies[i], 0) == 0) return i;
  return 5;
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  if (Family(a) != Family(b)) return Family(a) < Family(b);
  const auto ra = Runs(a), rb = Runs(b);
  // The first differing run decides: for nvme2n1 and nvme10n1 that is 2 against 10, and the
  // shorter 2 comes first.
  for (size_t i = 0; i < ra.size() && i < rb.size(); ++i)
    if (ra[i] != rb[i]) return RunLess(ra[i], rb[i]);
  return ra.size() < rb.size();
}

DriveMap DriveMap::FromSystem(const std::string& sysBlockDir, const std::string& devDir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec, a directory that cannot be opened gives an empty map instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(sysBlockDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsWholeDiskName(name)) names.push_back(name);
  }
  // Sorting has to come before the cut below, because the directory is listed in no particular
  // order.
  std::sort(names.begin(), names.end(), NaturalLess);
  DriveMap map;
  for (const auto& name : names) {
    if (map.paths_.size() == size_t(kMaxDrives)) break;
    map.paths_.push_back(devDir + "/" + name);
  }
  return map;
}

DriveMap DriveMap::FromPaths(const std::vector<std::string>& paths) {
  DriveMap map;
  map.paths_.assign(paths.begin(), paths.begin() + std::min<size_t>(paths.size(), kMaxDrives));
  return map;
}

std::string DriveMap::PathFor(int number) const {
  if (number < 0 || size_t(number) >= paths_.size()) return {};
  return paths_[size_t(number)];
}

}  // namespace quillet
