#include "platform/drive_in_use.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "common/text.h"
#include "platform/loop_backing_guess.h"
#include "platform/loop_bindings.h"
#include "platform/mount_table.h"
#include "platform/sysfs_file.h"
#include "res/messages.h"

namespace quillet {

namespace {

namespace fs = std::filesystem;

using UseLines = std::vector<std::string>;

// The devices (device mapper, RAID, LVM) that hold the block device of sysfs
// folder `blockDir`, named `name`: a line each; every block device has the
// holders folder.
Result<UseLines> Holders(const fs::path& blockDir, const std::string& name, const std::string& devRoot) {
  const fs::path holders = blockDir / "holders";
  UseLines lines;
  std::error_code ec;
  for (auto entry = fs::directory_iterator(holders, ec); !ec && entry != fs::directory_iterator(); entry.increment(ec))
    lines.push_back(
        Format(text::kDriveHeldBy, name.c_str(), (fs::path(devRoot) / entry->path().filename()).string().c_str()));
  if (ec) return UseUnknown(holders, ec.value());
  return lines;
}

// The uses found, or the failure of a look that followed them: a drive found
// in use is in use whatever a later look could not tell.
Result<UseLines> FoundOr(UseLines found, const Failure& failure) {
  if (!found.empty()) return found;
  return failure;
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
  UseCheck(const std::vector<Mount>& mounts, std::string procRoot, std::string sysRoot, std::string devRoot)
      : mounts_(mounts), procRoot_(std::move(procRoot)), sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}

  // What uses the block device `dev` or one of its partitions, a line each:
  // mounted (with the mount point), used as swap or held by another device.
  // Empty when nothing does.
  Result<UseLines> BlockInUse(dev_t dev) const {
    // The disk and each of its partitions, as "major:minor", with its name.
    const fs::path diskDir = BlockDir(dev);
    std::map<std::string, std::string> devices{{DevText(dev), DiskName(diskDir, dev)}};
    Result<UseLines> held = Holders(diskDir, devices.begin()->second, devRoot_);
    if (!held) return held;
    UseLines uses = held.value();
    Result<std::vector<fs::path>> partitions = PartitionDirs(dev);
    if (!partitions) return FoundOr(uses, partitions.failure());
    for (const fs::path& dir : partitions.value()) {
      const Result<std::string> number = ReadSysfsLine(dir / "dev");
      if (!number) return FoundOr(uses, number.failure());
      const std::string name = (fs::path(devRoot_) / dir.filename()).string();
      devices.emplace(number.value(), name);
      const Result<UseLines> partitionHeld = Holders(dir, name, devRoot_);
      if (!partitionHeld) return FoundOr(uses, partitionHeld.failure());
      uses.insert(uses.end(), partitionHeld.value().begin(), partitionHeld.value().end());
    }

    // The name of a block device path that is the disk or one of its
    // partitions, compared by device number; empty for any other path.
    auto ours = [&devices](const std::string& path) -> std::string {
      struct stat other {};
      if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &other) != 0 || !S_ISBLK(other.st_mode)) return {};
      const auto found = devices.find(DevText(other.st_rdev));
      return found == devices.end() ? std::string() : found->second;
    };

    // mountinfo names the mounted device by its number; file systems that
    // report their own number there (btrfs) still name the device as the
    // mount source.
    for (const Mount& m : mounts_) {
      const auto byNumber = devices.find(m.number);
      const std::string name = byNumber != devices.end() ? byNumber->second : ours(m.source);
      if (!name.empty()) uses.push_back(Format(text::kDriveMountedAt, name.c_str(), m.mountPoint.c_str()));
    }

    // swaps: the first field is a path.
    const fs::path swapsPath = fs::path(procRoot_) / "swaps";
    std::ifstream swaps(swapsPath);
    if (!swaps) return FoundOr(uses, UseUnknown(swapsPath, errno));
    std::string line;
    std::getline(swaps, line);  // header
    while (std::getline(swaps, line))
      if (const std::string name = ours(line.substr(0, line.find_first_of(" \t"))); !name.empty())
        uses.push_back(Format(text::kDriveUsedAsSwap, name.c_str()));
    if (swaps.bad()) return FoundOr(uses, UseUnknown(swapsPath, EIO));
    return uses;
  }

  // The partitions of block device `dev`, each with the part of `ranges` it
  // covers, in its own coordinates.
  Result<std::vector<std::pair<dev_t, std::vector<ByteRange>>>> Partitions(dev_t dev,
                                                                           const std::vector<ByteRange>& ranges) {
    Result<std::vector<fs::path>> dirs = PartitionDirs(dev);
    if (!dirs) return dirs.failure();
    std::vector<std::pair<dev_t, std::vector<ByteRange>>> parts;
    for (const fs::path& dir : dirs.value()) {
      const Result<dev_t> partition = ReadDevNumber(dir / "dev");
      if (!partition) return partition.failure();
      // sysfs counts a partition's start and size in 512-byte units.
      const Result<uint64_t> start = ReadNumber(dir / "start");
      if (!start) return start.failure();
      const Result<uint64_t> size = ReadNumber(dir / "size");
      if (!size) return size.failure();
      if (size.value() > 0)
        parts.emplace_back(partition.value(), IntoWindow(ranges, start.value() * 512, size.value() * 512));
    }
    return parts;
  }

 private:
  fs::path BlockDir(dev_t dev) const { return fs::path(sysRoot_) / "dev/block" / DevText(dev); }

  // The device node of the disk whose sysfs folder is `diskDir` (a link to
  // the kernel's name of it); its number where the link does not resolve.
  std::string DiskName(const fs::path& diskDir, dev_t dev) const {
    std::error_code ec;
    const fs::path real = fs::canonical(diskDir, ec);
    return (fs::path(devRoot_) / (ec ? DevText(dev) : real.filename().string())).string();
  }

  // The sysfs folders of the partitions of block device `dev`.
  Result<std::vector<fs::path>> PartitionDirs(dev_t dev) const {
    const fs::path diskDir = BlockDir(dev);
    std::vector<fs::path> dirs;
    std::error_code ec;
    for (auto entry = fs::directory_iterator(diskDir, ec); !ec && entry != fs::directory_iterator();
         entry.increment(ec)) {
      if (fs::exists(entry->path() / "partition", ec)) dirs.push_back(entry->path());
      if (ec) return UseUnknown(entry->path() / "partition", ec.value());
    }
    if (ec) return UseUnknown(diskDir, ec.value());
    return dirs;
  }

  const std::vector<Mount>& mounts_;
  std::string procRoot_;
  std::string sysRoot_;
  std::string devRoot_;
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

namespace {

Result<UseLines> UsesOf(const std::string& devicePath, const std::vector<ByteRange>& ranges,
                        const std::string& procRoot, const std::string& sysRoot, const std::string& devRoot) {
  // Without a mount table nothing can be told, of any drive.
  const Result<std::vector<Mount>> mounts = ReadMountTable(procRoot);
  if (!mounts) return mounts.failure();

  struct stat st {};
  if (::stat(devicePath.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) return UseLines{};
  UseCheck check(mounts.value(), procRoot, sysRoot, devRoot);
  if (S_ISBLK(st.st_mode))
    if (Result<UseLines> used = check.BlockInUse(st.st_rdev); !used || !used.value().empty()) return used;

  const Result<std::vector<LoopBinding>> listed = ListLoopBindings(sysRoot, devRoot);
  if (!listed) return listed.failure();
  const std::vector<LoopBinding>& loops = listed.value();
  std::vector<Alias> aliases{{IdentityOf(st), ranges}};
  std::set<dev_t> checked;  // block devices whose use was looked at
  if (S_ISBLK(st.st_mode)) checked.insert(st.st_rdev);

  // A loop device being tidied shares its bytes with its backing file, and
  // that one perhaps with the file behind it in turn.
  for (FileIdentity at = aliases[0].file; at.block;) {
    if (aliases.size() >= kMaxAliases) return UseLines{text::kLoopStackTooDeep};
    const auto self =
        std::find_if(loops.begin(), loops.end(), [&](const LoopBinding& l) { return l.device == at.device; });
    if (self == loops.end()) break;
    if (!self->backingKnown) return LoopBackingUnknown(*self, devRoot);
    aliases.push_back({self->backing, OutOfWindow(aliases.back().ranges, self->offset, self->sizeLimit)});
    // The backing device itself may be mounted over those bytes.
    if (self->backing.block && checked.insert(self->backing.device).second)
      if (Result<UseLines> used = check.BlockInUse(self->backing.device); !used || !used.value().empty()) return used;
    at = self->backing;
  }

  // Down from every alias: partitions of a block device, and loop devices
  // bound to it over the bytes in question.
  for (size_t i = 0; i < aliases.size(); ++i) {
    if (aliases.size() >= kMaxAliases) return UseLines{text::kLoopStackTooDeep};
    const Alias alias = aliases[i];
    if (alias.ranges.empty()) continue;
    if (alias.file.block) {
      auto partitions = check.Partitions(alias.file.device, alias.ranges);
      if (!partitions) return partitions.failure();
      for (auto& [partition, inside] : partitions.value())
        if (!inside.empty()) aliases.push_back({FileIdentity{true, partition, 0}, std::move(inside)});
    }
    for (const LoopBinding& loop : loops) {
      if (!loop.backingKnown || !(loop.backing == alias.file)) continue;
      std::vector<ByteRange> inside = IntoWindow(alias.ranges, loop.offset, loop.sizeLimit);
      if (inside.empty() || !checked.insert(loop.device).second) continue;
      if (Result<UseLines> used = check.BlockInUse(loop.device); !used || !used.value().empty()) return used;
      aliases.push_back({FileIdentity{true, loop.device, 0}, std::move(inside)});
    }
  }

  // A loop device whose file is unknown stops the check only where that file
  // may be one of these names and its window covers bytes in question.
  for (const LoopBinding& loop : loops) {
    if (loop.backingKnown) continue;
    for (size_t i = 0; i < aliases.size(); ++i)
      if (!IntoWindow(aliases[i].ranges, loop.offset, loop.sizeLimit).empty() &&
          MayBeBoundTo(loop, aliases[i].file, i == 0 ? devicePath : std::string(), mounts.value()))
        return LoopBackingUnknown(loop, devRoot);
  }
  return UseLines{};
}

}  // namespace

Result<std::string> DriveUses(const std::string& devicePath, const std::vector<ByteRange>& ranges,
                              const std::string& procRoot, const std::string& sysRoot, const std::string& devRoot) {
  const Result<UseLines> uses = UsesOf(devicePath, ranges, procRoot, sysRoot, devRoot);
  if (!uses) return uses.failure();
  // A device mounted at several points (bind mounts) is named once for each.
  std::string lines;
  for (const std::string& line : uses.value()) lines += (lines.empty() ? "" : "\n") + line;
  return lines;
}

Result<bool> DriveInUse(const std::string& devicePath, const std::vector<ByteRange>& ranges,
                        const std::string& procRoot, const std::string& sysRoot, const std::string& devRoot) {
  const Result<UseLines> uses = UsesOf(devicePath, ranges, procRoot, sysRoot, devRoot);
  if (!uses) return uses.failure();
  return !uses.value().empty();
}

}  // namespace quillet
