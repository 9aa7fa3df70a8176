#pragma once
// The drive a command-line question is about, when its bytes are in a VM
// image format: the user at a terminal sees which image the answer writes,
// in the words of the dialog's drive line.
#include <string>

#include "inspect/drive_state.h"

namespace quillet {

// "path  size  qcow2 イメージ" for a loaded image; empty for a block device
// or a raw file, whose questions stay as they were.
[[nodiscard]] std::string ImageDriveLine(const DriveState& s);

}  // namespace quillet
