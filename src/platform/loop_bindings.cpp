#include "platform/loop_bindings.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/sysfs_file.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// The kernel encodes device numbers for user space the same way in the loop
// status as in stat; taken apart and put together again to be sure.
dev_t FromKernel(uint64_t encoded) { return makedev(major(dev_t(encoded)), minor(dev_t(encoded))); }

// What the loop device itself reports: its binding, that it is bound to
// nothing (any more: another program may detach it while we look) or to
// nothing that can be reached, or, when it cannot be asked, neither.
struct LoopAnswer {
  std::optional<LoopBinding> binding;
  bool unbound = false;
};

LoopAnswer AskLoopDevice(const fs::path& node, dev_t device) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A loop device being detached refuses to open.
  if (fd < 0) return {std::nullopt, errno == ENXIO};
  struct stat st {};
  loop_info64 info{};
  const bool isIt = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device;
  const bool asked = isIt && ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
  const int error = errno;
  ::close(fd);
  // ENOTCONN: the file lies on a FUSE file system whose server is gone, so
  // the kernel cannot even tell its inode. Nothing read or written through
  // the loop device reaches any file any more: it can hold no one's bytes.
  if (!asked) return {std::nullopt, isIt && (error == ENXIO || error == ENOTCONN)};
  LoopBinding b;
  b.device = device;
  // A block device has a device number of its own; a regular file has none.
  b.backing = info.lo_rdevice != 0 ? FileIdentity{true, FromKernel(info.lo_rdevice), 0}
                                   : FileIdentity{false, FromKernel(info.lo_device), ino_t(info.lo_inode)};
  b.offset = info.lo_offset;
  b.sizeLimit = info.lo_sizelimit;
  return {b, false};
}

// The binding from sysfs, the backing file found by the path shown there
// when that path names a file.
Result<LoopBinding> ReadSysfs(const fs::path& loopDir, dev_t device) {
  const Result<std::string> backing = ReadSysfsLine(loopDir / "backing_file");
  if (!backing) return backing.failure();
  LoopBinding b;
  // A removed name is shown with this mark; a file that happens to bear the
  // marked name now is not the one bound.
  const std::string removed = " (deleted)";
  const std::string& path = backing.value();
  const bool marked =
      path.size() > removed.size() && path.compare(path.size() - removed.size(), removed.size(), removed) == 0;
  b.shownPath = marked ? path.substr(0, path.size() - removed.size()) : path;
  b.nameRemoved = marked;
  struct stat st {};
  if (!marked && ::stat(path.c_str(), &st) == 0) {
    b.backing = IdentityOf(st);
  } else {
    b.backingKnown = false;
    b.unknownError = marked ? ENOENT : errno;
    // A removed name in a folder of a FUSE file system whose server is gone
    // is as far out of reach as a name there.
    struct stat folder {};
    if (marked && ::stat(fs::path(b.shownPath).parent_path().c_str(), &folder) != 0 && errno == ENOTCONN)
      b.unknownError = ENOTCONN;
    b.unknownReason = UseUnknown(path, b.unknownError).systemText;
  }
  const Result<uint64_t> offset = ReadNumber(loopDir / "offset");
  if (!offset) return offset.failure();
  const Result<uint64_t> sizeLimit = ReadNumber(loopDir / "sizelimit");
  if (!sizeLimit) return sizeLimit.failure();
  b.device = device;
  b.offset = offset.value();
  b.sizeLimit = sizeLimit.value();
  return b;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& st) {
  if (S_ISBLK(st.st_mode)) return {true, st.st_rdev, 0};
  return {false, st.st_dev, st.st_ino};
}

Result<std::vector<LoopBinding>> ListLoopBindings(const std::string& sysRoot, const std::string& devRoot) {
  std::vector<LoopBinding> bindings;
  const fs::path blockDir = fs::path(sysRoot) / "block";
  std::error_code ec;
  for (auto entry = fs::directory_iterator(blockDir, ec); !ec && entry != fs::directory_iterator();
       entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (name.rfind("loop", 0) != 0) continue;
    // Only a bound loop device has a backing file.
    const fs::path backingFile = entry->path() / "loop/backing_file";
    if (!fs::exists(backingFile, ec)) {
      if (ec) return UseUnknown(backingFile, ec.value());
      continue;
    }
    const Result<dev_t> device = ReadDevNumber(entry->path() / "dev");
    if (!device) return device.failure();
    const LoopAnswer asked = AskLoopDevice(fs::path(devRoot) / name, device.value());
    if (asked.unbound) continue;
    Result<LoopBinding> b =
        asked.binding ? Result<LoopBinding>(*asked.binding) : ReadSysfs(entry->path() / "loop", device.value());
    if (!b) {
      // Detached while it was read: sysfs takes its loop folder away.
      if (!fs::exists(backingFile, ec) && !ec) continue;
      return b.failure();
    }
    // The path leads into a FUSE file system whose server is gone (the
    // loop device itself may then fail to answer too): nothing reaches that
    // file any more, through the loop device or otherwise.
    if (!b.value().backingKnown && b.value().unknownError == ENOTCONN) continue;
    b.value().name = name;
    bindings.push_back(b.value());
  }
  if (ec) return UseUnknown(blockDir, ec.value());
  return bindings;
}

}  // namespace quillet
