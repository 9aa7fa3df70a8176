#pragma once
// Disk images in QEMU's formats for tests, made by the real qemu-img, and
// the real qemu-storage-daemon holding one as a virtual machine does.
#include <string>
#include <vector>

#include "child_process.h"

namespace quillet::test {

// Why qemu-img, qemu-nbd and libnbd cannot be used here; empty when they can.
std::string WhyQemuUnavailable();

// `qemu-img convert -O format [options] from to`; false when it failed.
bool ConvertImage(const std::string& from, const std::string& to, const std::string& format,
                  const std::vector<std::string>& options = {});
// `qemu-img create -f format [options] path size`.
bool CreateImage(const std::string& path, const std::string& format, const std::string& size,
                 const std::vector<std::string>& options = {});

// The pids of this process's children running `name`.
std::vector<int> ChildrenNamed(const std::string& name);

// The bytes of the file at `path`; empty when it does not read.
std::string FileBytes(const std::string& path);

// qemu-storage-daemon with `image` open for writing, as a virtual machine
// has its disk, until the object goes; Holding() once its locks stand.
class StorageDaemonHolding {
 public:
  StorageDaemonHolding(const std::string& image, const std::string& format, const std::string& folder);
  bool Holding() const { return holding_; }

 private:
  ChildProcess daemon_;
  bool holding_ = false;
};

}  // namespace quillet::test
