#pragma once
// The loop devices bound to a file or block device, as the kernel shows them:
// which file each one stands for and which part of it. A loop device opens
// the bytes of its backing file under a second name, so anything that uses
// it writes where the tidy may move data.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/outcome.h"

namespace quillet {

// A file or block device the way the kernel tells them apart: a block device
// by its device number, whichever node names it; a file by its file system
// and inode, whatever it is called now.
struct FileIdentity {
  bool block = false;
  dev_t device = 0;  // a block device's number, else the file system's
  ino_t inode = 0;   // 0 for a block device
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st);

struct LoopBinding {
  std::string name;  // "loop3"
  dev_t device = 0;  // the loop device's own number
  FileIdentity backing;
  uint64_t offset = 0;
  uint64_t sizeLimit = 0;  // 0: up to the end of the backing file
  // False when neither the loop device nor the path sysfs shows tells the
  // backing file (the node does not open for this user or is missing, and
  // a folder on the path is closed to the user or the name was removed):
  // then only that path and why it did not name a file are known.
  bool backingKnown = true;
  std::string shownPath;      // without the mark " (deleted)" of a removed name
  bool nameRemoved = false;   // sysfs marks the path " (deleted)"
  std::string unknownReason;  // "path: the system's reason"
  int unknownError = 0;       // that reason's errno
};

// Every bound loop device under `sysRoot`/block. The backing file is taken
// from the loop device itself (LOOP_GET_STATUS64 on `devRoot`/name), which
// names it by device and inode even after it was renamed or unlinked; where
// that node does not open (no rights, another device behind the name), from
// the path sysfs shows, when it still names a file; else it is listed with
// its backing file unknown, for the caller to judge from that path what it
// can be (see loop_backing_guess.h). A sysfs file that does not read fails
// the list, with the reason.
[[nodiscard]] Result<std::vector<LoopBinding>> ListLoopBindings(const std::string& sysRoot,
                                                                const std::string& devRoot = "/dev");

}  // namespace quillet
