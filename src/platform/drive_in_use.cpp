#include "platform/drive_in_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/loop_bindings.h"
#include "platform/sysfs_file.h"

namespace quillet {

namespace {

namespace fs = std::filesystem;

bool HasHolders(const fs::path& blockDir) {
  std::error_code ec;
  return fs::exists(blockDir / "holders", ec) && !fs::is_empty(blockDir / "holders", ec);
}

// The parts of `ranges` inside the window [offset, offset + limit) (limit 0:
// no end), in the window's own coordinates: what a loop device over that
// window shows of them.
std::vector<ByteRange> IntoWindow(const std::vector<ByteRange>& ranges, uint64_t offset, uint64_t limit) {
  const uint64_t windowEnd = limit == 0 ? UINT64_MAX : offset + limit;
  std::vector<ByteRange> inside;
  for (const ByteRange& r : ranges) {
    const uint64_t from = std::max(r.offset, offset), to = std::min(r.offset + r.length, windowEnd);
    if (from < to) inside.push_back({from - offset, to - from});
  }
  return inside;
}

// The other way: ranges seen through a loop device, placed in its backing file.
std::vector<ByteRange> OutOfWindow(const std::vector<ByteRange>& ranges, uint64_t offset, uint64_t limit) {
  std::vector<ByteRange> outside;
  for (const ByteRange& r : IntoWindow(ranges, 0, limit)) outside.push_back({r.offset + offset, r.length});
  return outside;
}

class UseCheck {
 public:
  UseCheck(std::string procRoot, std::string sysRoot) : procRoot_(std::move(procRoot)), sysRoot_(std::move(sysRoot)) {}

  // Whether the block device `dev` or one of its partitions is mounted, used
  // as swap or held by another device.
  bool BlockInUse(dev_t dev) const {
    // The disk and each of its partitions, as "major:minor".
    std::set<std::string> devices{DevText(dev)};
    const fs::path diskDir = BlockDir(dev);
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
    std::ifstream mountinfo(fs::path(procRoot_) / "self/mountinfo");
    for (std::string line; std::getline(mountinfo, line);) {
      std::istringstream fields(line);
      std::string id, parent, number;
      fields >> id >> parent >> number;
      if (devices.count(number)) return true;
      const size_t separator = line.find(" - ");
      if (separator == std::string::npos) continue;
      std::istringstream tail(line.substr(separator + 3));
      std::string type, source;
      tail >> type >> source;
      if (isOurs(source)) return true;
    }

    // swaps: the first field is a path.
    std::ifstream swaps(fs::path(procRoot_) / "swaps");
    std::string line;
    std::getline(swaps, line);  // header
    while (std::getline(swaps, line))
      if (isOurs(line.substr(0, line.find_first_of(" \t")))) return true;
    return false;
  }

  // The partitions of block device `dev`, each with the part of `ranges` it
  // covers, in its own coordinates.
  std::vector<std::pair<dev_t, std::vector<ByteRange>>> Partitions(dev_t dev, const std::vector<ByteRange>& ranges) {
    std::vector<std::pair<dev_t, std::vector<ByteRange>>> parts;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(BlockDir(dev), ec)) {
      if (!fs::exists(entry.path() / "partition", ec)) continue;
      const dev_t partition = ReadDevNumber(entry.path() / "dev");
      // sysfs counts a partition's start and size in 512-byte units.
      const uint64_t start = ReadNumber(entry.path() / "start") * 512;
      const uint64_t size = ReadNumber(entry.path() / "size") * 512;
      if (partition != 0 && size > 0) parts.emplace_back(partition, IntoWindow(ranges, start, size));
    }
    return parts;
  }

 private:
  fs::path BlockDir(dev_t dev) const { return fs::path(sysRoot_) / "dev/block" / DevText(dev); }

  std::string procRoot_;
  std::string sysRoot_;
};

// A name under which bytes of the drive can be reached, with those bytes in
// its coordinates.
struct Alias {
  FileIdentity file;
  std::vector<ByteRange> ranges;
};

// Loop devices bound to loop devices bound to ... the drive: more than any
// real stack has. Beyond it the drive counts as in use: nothing unchecked
// is let through.
constexpr size_t kMaxAliases = 64;

}  // namespace

std::string UseCannotBeTold(const std::string& procRoot) {
  const std::string path = (fs::path(procRoot) / "self/mountinfo").string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  ::close(fd);
  return {};
}

bool DriveInUse(const std::string& devicePath, const std::vector<ByteRange>& ranges, const std::string& procRoot,
                const std::string& sysRoot, const std::string& devRoot) {
  struct stat st {};
  if (::stat(devicePath.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) return false;
  UseCheck check(procRoot, sysRoot);
  if (S_ISBLK(st.st_mode) && check.BlockInUse(st.st_rdev)) return true;

  const std::vector<LoopBinding> loops = ListLoopBindings(sysRoot, devRoot);
  std::vector<Alias> aliases{{IdentityOf(st), ranges}};
  std::set<dev_t> checked;  // block devices whose use was looked at
  if (S_ISBLK(st.st_mode)) checked.insert(st.st_rdev);

  // A loop device being tidied shares its bytes with its backing file, and
  // that one perhaps with the file behind it in turn.
  for (FileIdentity at = aliases[0].file; at.block;) {
    if (aliases.size() >= kMaxAliases) return true;
    const auto self =
        std::find_if(loops.begin(), loops.end(), [&](const LoopBinding& l) { return l.device == at.device; });
    if (self == loops.end()) break;
    aliases.push_back({self->backing, OutOfWindow(aliases.back().ranges, self->offset, self->sizeLimit)});
    // The backing device itself may be mounted over those bytes.
    if (self->backing.block && checked.insert(self->backing.device).second && check.BlockInUse(self->backing.device))
      return true;
    at = self->backing;
  }

  // Down from every alias: partitions of a block device, and loop devices
  // bound to it over the bytes in question.
  for (size_t i = 0; i < aliases.size(); ++i) {
    if (aliases.size() >= kMaxAliases) return true;
    const Alias alias = aliases[i];
    if (alias.ranges.empty()) continue;
    if (alias.file.block) {
      for (auto& [partition, inside] : check.Partitions(alias.file.device, alias.ranges))
        if (!inside.empty()) aliases.push_back({FileIdentity{true, partition, 0}, std::move(inside)});
    }
    for (const LoopBinding& loop : loops) {
      if (!(loop.backing == alias.file)) continue;
      std::vector<ByteRange> inside = IntoWindow(alias.ranges, loop.offset, loop.sizeLimit);
      if (inside.empty() || !checked.insert(loop.device).second) continue;
      if (check.BlockInUse(loop.device)) return true;
      aliases.push_back({FileIdentity{true, loop.device, 0}, std::move(inside)});
    }
  }
  return false;
}

}  // namespace quillet
