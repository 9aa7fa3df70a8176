#include "platform/loop_backing_guess.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "platform/sysfs_file.h"
#include "res/messages.h"

namespace quillet {
namespace {

// File systems whose files carry the device number mountinfo shows for the
// mount. Others (btrfs and bcachefs subvolumes, overlays and other stacked
// file systems) may number a file otherwise, so nothing follows from theirs.
bool NumbersFilesByMount(const std::string& type) {
  static const std::set<std::string> kTypes = {
      "ext2", "ext3",   "ext4", "xfs", "tmpfs", "ramfs", "devtmpfs", "vfat", "exfat",    "ntfs3", "f2fs",
      "jfs",  "nilfs2", "udf",  "nfs", "nfs4",  "cifs",  "smb3",     "9p",   "virtiofs", "fuse",  "fuseblk"};
  return kTypes.count(type) > 0 || type.rfind("fuse.", 0) == 0;
}

// Where `path`, held by `mount`, lies within its file system: the folder
// mounted there and the rest of the path.
std::string PlaceInFileSystem(const Mount& mount, const std::string& path) {
  const std::string rest = mount.mountPoint == "/" ? path : path.substr(mount.mountPoint.size());
  return (mount.root == "/" ? "" : mount.root) + rest;
}

// Whether `namePath` names file `name`, it has no other name, and the loop
// device's path, on `mount`, names another place of the same file system.
bool ElsewhereThanTheOnlyName(const LoopBinding& loop, const Mount& mount, const FileIdentity& name,
                              const std::string& namePath, const std::vector<Mount>& mounts) {
  struct stat st {};
  if (loop.nameRemoved || namePath.empty() || ::stat(namePath.c_str(), &st) != 0 || !(IdentityOf(st) == name) ||
      st.st_nlink != 1)
    return false;
  std::error_code ec;
  const std::string canonical = std::filesystem::canonical(namePath, ec).string();
  const Mount* own = ec ? nullptr : MountHolding(mounts, canonical);
  return own && own->number == mount.number && NumbersFilesByMount(own->type) &&
         PlaceInFileSystem(*own, canonical) != PlaceInFileSystem(mount, loop.shownPath);
}

// Whether the path sysfs shows is one of this process's view. sysfs writes
// a path from the root of the mount namespace the loop device was bound in,
// so a path from another one (a container's) may name a different place
// here. A path that leads here to a folder closed to this user, or a removed
// name in a folder that is here, is taken as this view's; one that leads
// nowhere is not.
bool PathOfThisView(const LoopBinding& loop) {
  if (!loop.nameRemoved) return loop.unknownError == EACCES;
  struct stat st {};
  const std::string folder = std::filesystem::path(loop.shownPath).parent_path().string();
  return ::stat(folder.c_str(), &st) == 0 ? S_ISDIR(st.st_mode) : errno == EACCES;
}

}  // namespace

bool MayBeBoundTo(const LoopBinding& loop, const FileIdentity& name, const std::string& namePath,
                  const std::vector<Mount>& mounts) {
  // Paths are placed by the mount table only where this process sees the
  // whole of a file system at its root: in a chroot into a folder, sysfs
  // shows paths from a root this process does not see.
  const bool wholeRoot =
      std::any_of(mounts.begin(), mounts.end(), [](const Mount& m) { return m.mountPoint == "/" && m.root == "/"; });
  const std::string& path = loop.shownPath;
  const Mount* mount =
      wholeRoot && !path.empty() && path[0] == '/' && PathOfThisView(loop) ? MountHolding(mounts, path) : nullptr;
  if (!mount) return true;
  const std::string number = DevText(name.device);
  if (name.block) return mount->number == number || !HasOption(*mount, "nodev");
  const bool numberOfAMount =
      std::any_of(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.number == number; });
  if (NumbersFilesByMount(mount->type) && numberOfAMount && mount->number != number) return false;
  return !ElsewhereThanTheOnlyName(loop, *mount, name, namePath, mounts);
}

Failure LoopBackingUnknown(const LoopBinding& loop, const std::string& devRoot) {
  return Failure::Because(FailureCode::UseUnknown, text::kLoopBackingUnknown,
                          (std::filesystem::path(devRoot) / loop.name).string())
      .WithLines(loop.unknownReason);
}

}  // namespace quillet
