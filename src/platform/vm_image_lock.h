#pragma once
// Whether a virtual machine has a drive open. QEMU's file-posix driver marks
// every image and disk it opens with open file description locks (fcntl
// F_OFD_SETLK) on fixed bytes of the file: one byte per permission it holds
// from offset 100, one per permission it does not share from offset 200.
// It holds no lock a writer could wait for, so a tidy has to look.
#include <string>
#include <vector>

#include "common/outcome.h"

namespace quillet {

// Fails with the first of `paths` on which another program holds a
// byte-range lock over the bytes QEMU marks (InUse), or which does not open
// to be looked at (LockFailed, with the system's reason). A file system that
// keeps no such locks has none to find.
[[nodiscard]] Status CheckNoVmHoldsOpen(const std::vector<std::string>& paths);

}  // namespace quillet
