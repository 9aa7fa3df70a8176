#pragma once
// A disk image in one of QEMU's formats, served by a qemu-nbd this process
// starts for itself and reached through libnbd: the image's virtual disk,
// read and written in place, its snapshots and other contents kept.
#include <cstdint>
#include <memory>
#include <string>

#include "common/outcome.h"
#include "drive/drive.h"
#include "drive/nbd_library.h"

namespace quillet {

struct ServedImage {
  std::string path;           // absolute and resolved: never taken for a json: or protocol: name
  std::string format;         // QEMU's name, always passed: QEMU never guesses it
  std::string serverProgram;  // qemu-nbd's absolute path
  uint32_t sectorSize = 512;  // what the drive reports: an image has none of its own
};

// Starts the server on `image` and connects to it: the drive, or why not
// (the server's own first line of error as the reason; a lock another QEMU
// holds refuses it as kDriveOpenInVm). The server ends when the drive goes.
[[nodiscard]] Result<std::unique_ptr<Drive>> ServeImage(const NbdLibrary& nbd, const ServedImage& image, OpenMode mode);

}  // namespace quillet
