#pragma once
// The format of the image file at a path, from its first and last bytes.
#include <string>

#include "drive/image_format.h"

namespace quillet {

// Raw for anything but a regular file (a block device is never looked
// into) and for a file that does not read: its open then fails as the
// tool's own access would fail it.
[[nodiscard]] ImageFormat ImageFormatOfFile(const std::string& path);

}  // namespace quillet
