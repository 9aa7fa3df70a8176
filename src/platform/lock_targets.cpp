#include "platform/lock_targets.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/loop_backing_guess.h"
#include "platform/loop_bindings.h"
#include "platform/mount_table.h"
#include "platform/sysfs_file.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// Loop devices bound to loop devices bound to ... the drive: more than any
// real stack has.
constexpr size_t kMaxNames = 64;

struct Named {
  FileIdentity file;
  std::string path;
};

class Targets {
 public:
  Targets(std::string sysRoot, std::string devRoot) : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}

  // A block device counts as its whole disk: udev and other writers lock
  // the disk for any of its partitions.
  Result<FileIdentity> WholeDisk(dev_t dev, std::string* name = nullptr) const {
    const fs::path link = fs::path(sysRoot_) / "dev/block" / DevText(dev);
    std::error_code ec;
    fs::path dir = fs::canonical(link, ec);
    if (ec) return UseUnknown(link, ec.value());
    if (fs::exists(dir / "partition", ec)) {
      dir = dir.parent_path();
      const Result<dev_t> disk = ReadDevNumber(dir / "dev");
      if (!disk) return disk.failure();
      dev = disk.value();
    } else if (ec) {
      return UseUnknown(dir / "partition", ec.value());
    }
    if (name) *name = dir.filename().string();
    return FileIdentity{true, dev, 0};
  }

  Status AddBlock(dev_t dev) {
    std::string name;
    const Result<FileIdentity> disk = WholeDisk(dev, &name);
    if (!disk) return disk.failure();
    Add(disk.value(), (fs::path(devRoot_) / name).string());
    return {};
  }

  // False when the object is listed already.
  bool Add(const FileIdentity& file, const std::string& path) {
    if (Has(file) || named_.size() >= kMaxNames) return false;
    named_.push_back({file, path});
    return true;
  }

  bool Has(const FileIdentity& file) const {
    return std::any_of(named_.begin(), named_.end(), [&](const Named& n) { return n.file == file; });
  }

  // The backing file of loop device `loop`, by the path sysfs shows, when
  // that path still names it.
  void AddBackingFile(const LoopBinding& loop) {
    const std::string path = ReadFirstLine(fs::path(sysRoot_) / "block" / loop.name / "loop/backing_file");
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && IdentityOf(st) == loop.backing) Add(loop.backing, path);
  }

  const std::vector<Named>& named() const { return named_; }

 private:
  std::string sysRoot_;
  std::string devRoot_;
  std::vector<Named> named_;
};

}  // namespace

Result<std::vector<std::string>> LockTargets(const std::string& devicePath, const std::string& sysRoot,
                                             const std::string& devRoot, const std::string& procRoot) {
  struct stat st {};
  if (::stat(devicePath.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode)))
    return std::vector<std::string>{};
  Targets targets(sysRoot, devRoot);
  if (S_ISBLK(st.st_mode)) {
    if (Status added = targets.AddBlock(st.st_rdev); !added) return added.failure();
  } else {
    targets.Add(IdentityOf(st), devicePath);
  }

  Result<std::vector<LoopBinding>> listed = ListLoopBindings(sysRoot, devRoot);
  if (!listed) return listed.failure();
  std::vector<LoopBinding>& loops = listed.value();
  // A loop device over a partition shares bytes with the whole disk.
  for (LoopBinding& loop : loops) {
    if (!loop.backingKnown || !loop.backing.block) continue;
    const Result<FileIdentity> disk = targets.WholeDisk(loop.backing.device);
    if (!disk) return disk.failure();
    loop.backing = disk.value();
  }

  // Up to the file behind a loop device, and down to the loop devices bound
  // to each name found, until no new one turns up.
  for (size_t i = 0; i < targets.named().size(); ++i) {
    const FileIdentity file = targets.named()[i].file;
    for (const LoopBinding& loop : loops) {
      if (file.block && loop.device == file.device) {
        if (!loop.backingKnown)
          return LoopBackingUnknown(loop, devRoot);
        else if (!loop.backing.block)
          targets.AddBackingFile(loop);
        else if (Status added = targets.AddBlock(loop.backing.device); !added)
          return added.failure();
      }
      if (loop.backingKnown && loop.backing == file)
        targets.Add({true, loop.device, 0}, (fs::path(devRoot) / loop.name).string());
    }
  }

  // A loop device whose file is unknown cannot be locked unless it surely
  // is not one of these names.
  bool unknown = false;
  for (const LoopBinding& loop : loops) unknown |= !loop.backingKnown;
  if (unknown) {
    const Result<std::vector<Mount>> mounts = ReadMountTable(procRoot);
    if (!mounts) return mounts.failure();
    for (const LoopBinding& loop : loops)
      for (const Named& n : targets.named())
        if (!loop.backingKnown && MayBeBoundTo(loop, n.file, n.path, mounts.value()))
          return LoopBackingUnknown(loop, devRoot);
  }

  std::vector<std::string> paths;
  for (const Named& n : targets.named()) paths.push_back(n.path);
  // The node named may differ from the one under /dev (a link resolves to the
  // same node; a second node made with mknod does not): both are locked.
  if (S_ISBLK(st.st_mode) && std::find(paths.begin(), paths.end(), devicePath) == paths.end())
    paths.push_back(devicePath);
  return paths;
}

}  // namespace quillet
