/*
 * Turns the text of the mount table into a list and answers questions about it by comparing
 * strings alone, without touching the paths themselves. The list keeps the table's order, which
 * the lookup needs to let a later mount win over an earlier one at the same point. The lookup
 * returns a pointer into the caller's vector, so it must not outlive that vector.
 */
#include "platform/mount_table.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sysfs_file.h"

namespace quillet {
namespace {

// mountinfo writes a blank, a tab, a line end and a backslash in a path as
// three octal digits behind a backslash.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      // The digits are checked before the conversion, as stoi throws on text that is no number.
      // "\040" gives 32, a blank.
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += char(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Whether `path` is `folder` or lies under it.
bool LiesUnder(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  // The character after the prefix must be a slash, so "/mnt/ab" does not lie under "/mnt/a".
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

Result<std::vector<Mount>> ReadMountTable(const std::string& procRoot) {
  const std::filesystem::path path = std::filesystem::path(procRoot) / "self/mountinfo";
  std::ifstream in(path);
  if (!in) return UseUnknown(path, errno);
  std::vector<Mount> mounts;
  for (std::string line; std::getline(in, line);) {
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    std::istringstream fields(line);
    std::string id, parent;
    Mount m;
    fields >> id >> parent >> m.number >> m.root >> m.mountPoint >> m.options;
    // The number of optional fields varies, so type and source are found from the separator.
    const size_t separator = line.find(" - ");
    if (separator != std::string::npos) {
      std::istringstream tail(line.substr(separator + 3));
      tail >> m.type >> m.source;
    }
    // Decoded only after the split, since a decoded blank would cut the field in two.
    m.root = Unescaped(m.root);
    m.mountPoint = Unescaped(m.mountPoint);
    m.source = Unescaped(m.source);
    mounts.push_back(std::move(m));
  }
  // The loop also ends on a read error, which must not pass for a complete table.
  if (in.bad()) return UseUnknown(path, EIO);
  return mounts;
}

const Mount* MountHolding(const std::vector<Mount>& mounts, const std::string& path) {
  const Mount* best = nullptr;
  for (const Mount& m : mounts)
    if (LiesUnder(path, m.mountPoint) && (!best || m.mountPoint.size() >= best->mountPoint.size())) best = &m;
  return best;
}

bool HasOption(const Mount& mount, const std::string& option) {
  std::istringstream options(mount.options);
  for (std::string o; std::getline(options, o, ',');)
    if (o == option) return true;
  return false;
}

}  // namespace quillet
