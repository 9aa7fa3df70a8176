#include "platform/loop_bindings.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/sysfs_file.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// The kernel encodes device numbers for user space the same way in the loop
// status as in stat; taken apart and put together again to be sure.
dev_t FromKernel(uint64_t encoded) { return makedev(major(dev_t(encoded)), minor(dev_t(encoded))); }

// The binding as the loop device itself reports it.
std::optional<LoopBinding> AskLoopDevice(const fs::path& node, dev_t device) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  loop_info64 info{};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device &&
                  ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  LoopBinding b;
  b.device = device;
  // A block device has a device number of its own; a regular file has none.
  b.backing = info.lo_rdevice != 0 ? FileIdentity{true, FromKernel(info.lo_rdevice), 0}
                                   : FileIdentity{false, FromKernel(info.lo_device), ino_t(info.lo_inode)};
  b.offset = info.lo_offset;
  b.sizeLimit = info.lo_sizelimit;
  return b;
}

// The binding from sysfs, the backing file found by the path shown there.
std::optional<LoopBinding> ReadSysfs(const fs::path& loopDir, dev_t device) {
  struct stat st {};
  const std::string backing = ReadFirstLine(loopDir / "backing_file");
  if (backing.empty() || ::stat(backing.c_str(), &st) != 0) return std::nullopt;
  LoopBinding b;
  b.device = device;
  b.backing = IdentityOf(st);
  b.offset = ReadNumber(loopDir / "offset");
  b.sizeLimit = ReadNumber(loopDir / "sizelimit");
  return b;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& st) {
  if (S_ISBLK(st.st_mode)) return {true, st.st_rdev, 0};
  return {false, st.st_dev, st.st_ino};
}

std::vector<LoopBinding> ListLoopBindings(const std::string& sysRoot, const std::string& devRoot) {
  std::vector<LoopBinding> bindings;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(sysRoot) / "block", ec)) {
    const std::string name = entry.path().filename().string();
    // Only a bound loop device has a backing file.
    if (name.rfind("loop", 0) != 0 || !fs::exists(entry.path() / "loop/backing_file", ec)) continue;
    const dev_t device = ReadDevNumber(entry.path() / "dev");
    if (device == 0) continue;
    std::optional<LoopBinding> b = AskLoopDevice(fs::path(devRoot) / name, device);
    if (!b) b = ReadSysfs(entry.path() / "loop", device);
    if (!b) continue;
    b->name = name;
    bindings.push_back(*b);
  }
  return bindings;
}

}  // namespace quillet
