#pragma once
// QEMU's disk image formats as a user meets them: an image made from a raw
// one with qemu-img, grown, checked and snapshotted, and the raw disk a
// virtual machine sees in it, read back for the checks on raw images.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk_image.h"
#include "run_command.h"

namespace quillet::test {

struct ImageFormat {
  const char* name;           // QEMU's: "qcow2", "vmdk", "vdi", "vhdx", "vpc"
  bool grows;                 // qemu-img resize can make it larger
  bool checks;                // qemu-img check knows it
  bool snapshots;             // it keeps internal snapshots
  bool givesRoomBack;         // a tidy gives the places it vacated back to the file
  const char* createOptions;  // qemu-img's -o on creation; empty: none
};
// The five formats the tool serves through qemu-nbd.
extern const std::vector<ImageFormat> kImageFormats;
const ImageFormat& FormatNamed(const std::string& name);

// The disk the image tests start from, with bytes of its own in each
// partition: data first, the ESP behind it (a tidy moves it to 1 MiB) and
// an OEM partition, written on a disk of kMadeMiB that then grew to
// kGrownMiB, its backup GPT left at the old end (a tidy moves the OEM
// partition into the room the growth made).
constexpr uint64_t kMadeMiB = 48;
constexpr uint64_t kGrownMiB = 160;
void WriteMadeLayout(DiskImage& raw);
// Grows `raw` (as WriteMadeLayout left it) to kGrownMiB and makes `image`
// of `format` holding the same disk: grown by qemu-img resize where the
// format allows it, else made from the grown raw disk.
void GrowIntoImage(DiskImage& raw, const ImageFormat& format, const std::string& image);

// qemu-img with `args`; its standard output. Throws with its error output
// unless it ends with status 0.
std::string QemuImg(const std::vector<std::string>& args);

// A new image `out` of `format` holding the raw image `raw`, of the same
// virtual size.
void ConvertFromRaw(const std::string& raw, const ImageFormat& format, const std::string& out);
uint64_t VirtualSize(const std::string& image);
// What the image's file takes on its file system, in bytes (st_blocks).
uint64_t AllocatedBytes(const std::string& path);

// The virtual disk of `image` (of `format`) as a raw image file, or the
// disk as internal snapshot `snapshot` holds it.
std::unique_ptr<DiskImage> RawView(const std::string& image, const std::string& format, uint32_t sectorSize,
                                   const std::string& snapshot = {});

// Whether two files hold the same bytes (cmp); empty when they do, else
// cmp's line naming the first difference.
std::string WhereFilesDiffer(const std::string& a, const std::string& b);

// Where the disk in `image` differs from `raw`, the same step done on a raw
// image; empty where it does not. The sectors a table places (sector 0,
// both GPT copies at their standard places, every partition `raw`'s table
// lists) must be equal. A sector in the free space may also read as zeros
// or as it did in `before`, the disk before the step: the room a step gives
// back is given back as the format can (qcow2 by whole clusters, VMDK, VDI,
// VHDX and VHD not at all), where a raw image's holes read as zeros.
std::string WhereDisksDiffer(const DiskImage& image, const DiskImage& raw, const DiskImage& before);

// qemu-img check's result on `image`: empty when it found no corruption
// (leaked clusters allowed with `leaksAllowed`), else what it said.
std::string CheckProblems(const std::string& image, const std::string& format, bool leaksAllowed);

// `text` without the lines that name `format` (any case): the line that
// tells which format an image has is the one a raw disk does not show.
std::string WithoutFormatLines(const std::string& text, const std::string& format);

// quillet-cli with `args`, `--sector-size` when not 512, and `image` last.
CommandResult RunCli(const std::string& cli, std::vector<std::string> args, uint32_t sectorSize,
                     const std::string& image);

}  // namespace quillet::test
