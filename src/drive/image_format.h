#pragma once
// The format of a regular image file, told by the magic numbers QEMU looks
// for, so that QEMU is always told the format and never guesses it. A file
// with none of them is raw and stays on the tool's own file access.
#include <cstdint>
#include <span>
#include <string>

namespace quillet {

// Enough of the start of a file for every header looked at (a sparse
// VMDK's embedded descriptor is in its second sector), and the footer's size.
inline constexpr size_t kImageHeadBytes = 64 * 1024;
inline constexpr size_t kImageTailBytes = 512;

struct ImageFormat {
  std::string name;        // QEMU's name ("qcow2", "vmdk", ...); empty for raw
  bool encrypted = false;  // the image's data needs a key QEMU is not given
  bool writable = true;    // QEMU can write it in place
  bool Raw() const { return name.empty(); }
};

// The format of a file that starts with `head` (its first bytes, up to
// kImageHeadBytes) and ends with `tail` (its last kImageTailBytes, or empty
// when the file is shorter).
[[nodiscard]] ImageFormat RecogniseImageFormat(std::span<const uint8_t> head, std::span<const uint8_t> tail);

}  // namespace quillet
