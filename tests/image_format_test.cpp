// The format of an image file is told by its magic numbers alone, as QEMU
// itself writes them; anything else (a raw disk, whatever its last sector
// holds) is raw and never reaches QEMU.
#include "drive/image_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disk_image.h"
#include "drive/image_file_format.h"
#include "qemu_images.h"
#include "run_command.h"
#include "temp_folder.h"

namespace quillet::test {
namespace {

struct Expected {
  std::string name;
  bool encrypted;
  bool writable;
};

void ExpectFormat(const ImageFormat& format, const Expected& expected) {
  EXPECT_EQ(format.name, expected.name);
  EXPECT_EQ(format.encrypted, expected.encrypted);
  EXPECT_EQ(format.writable, expected.writable);
}

TEST(ImageFormat, ImagesQemuImgMakesAreToldByTheirMagic) {
  if (Shell("command -v qemu-img >/dev/null") != 0) GTEST_SKIP() << "qemu-img (qemu-utils) is not installed";
  struct Case {
    const char* name;
    const char* format;
    std::vector<std::string> options;
    Expected expected;
  };
  const Case cases[] = {
      {"qcow2 v3", "qcow2", {}, {"qcow2", false, true}},
      {"qcow2 v2", "qcow2", {"-o", "compat=0.10"}, {"qcow2", false, true}},
      {"encrypted qcow2",
       "qcow2",
       {"--object", "secret,id=s0,data=x", "-o", "encryption=on,encrypt.key-secret=s0"},
       {"qcow2", true, true}},
      {"qcow v1", "qcow", {}, {"qcow", false, false}},
      {"sparse VMDK", "vmdk", {}, {"vmdk", false, true}},
      {"stream-optimised VMDK", "vmdk", {"-o", "subformat=streamOptimized"}, {"vmdk", false, false}},
      {"VMDK descriptor of a flat extent", "vmdk", {"-o", "subformat=monolithicFlat"}, {"vmdk", false, true}},
      {"VDI", "vdi", {}, {"vdi", false, true}},
      {"VHDX", "vhdx", {}, {"vhdx", false, true}},
      {"dynamic VHD", "vpc", {}, {"vpc", false, true}},
      // Its only footer is at the end: treated as raw, the backup GPT would
      // go over it.
      {"fixed VHD", "vpc", {"-o", "subformat=fixed"}, {"vpc", false, true}},
      {"QED", "qed", {}, {"qed", false, false}},
      {"raw", "raw", {}, {"", false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.Path() + "/image";
    ASSERT_TRUE(CreateImage(path, c.format, "8M", c.options));
    ExpectFormat(ImageFormatOfFile(path), c.expected);
  }
}

// The last sector of a raw disk in place of a VHD footer, and heads that
// only look like an image's.
TEST(ImageFormat, LookalikesAreRaw) {
  std::vector<uint8_t> tail(kImageTailBytes);
  std::memcpy(tail.data(), "conectix", 8);  // the cookie, but no disk type
  EXPECT_TRUE(RecogniseImageFormat({}, tail).Raw());
  std::vector<uint8_t> head(1024);
  std::memcpy(head.data(), "QFI", 3);  // one byte short of qcow2's magic
  EXPECT_TRUE(RecogniseImageFormat(head, {}).Raw());
  EXPECT_TRUE(RecogniseImageFormat({}, {}).Raw());  // an empty file
  // A footer one byte short of the end is none (QEMU reads it at the end).
  tail.assign(kImageTailBytes, 0);
  std::memcpy(tail.data() + 1, "conectix", 8);
  tail[1 + 63] = 2;
  EXPECT_TRUE(RecogniseImageFormat({}, tail).Raw());
}

TEST(ImageFormat, ARawGptDiskIsRawWithItsBackupHeaderLast) {
  DiskImage img(8ull << 20);
  img.WriteGpt({{kEsp, 2048, 4095, "esp"}});
  ASSERT_EQ(img.Read((img.LastLba()) * 512, 8), std::vector<uint8_t>({'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'}));
  EXPECT_TRUE(ImageFormatOfFile(img.Path()).Raw());
}

TEST(ImageFormat, HeadersQemuOnlyReadsAreNamedButNotWritten) {
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    Expected expected;
  };
  auto bytes = [](std::initializer_list<std::pair<size_t, std::string>> fields) {
    std::vector<uint8_t> head(2048);
    for (const auto& [at, value] : fields) std::memcpy(head.data() + at, value.data(), value.size());
    return head;
  };
  const std::string compressedFlag("\x01\x00\x03\x00", 4);  // flags with bit 16: compressed grains
  const Case cases[] = {
      {"VMDK sparse header with compressed grains",
       bytes({{0, "KDMV"}, {4, std::string("\1\0\0\0", 4)}, {8, compressedFlag}}),
       {"vmdk", false, false}},
      {"VMDK version 3", bytes({{0, "KDMV"}, {4, std::string("\3\0\0\0", 4)}}), {"vmdk", false, false}},
      {"VMDK sparse header, plain", bytes({{0, "KDMV"}, {4, std::string("\1\0\0\0", 4)}}), {"vmdk", false, true}},
      {"VMDK descriptor of a stream-optimised image",
       bytes({{0, "# Disk DescriptorFile\nversion=1\nCID=fffffffe\ncreateType=\"streamOptimized\"\n"}}),
       {"vmdk", false, false}},
      {"qcow2 of an unknown version",
       bytes({{0, "QFI\xfb"}, {4, std::string("\0\0\0\x09", 4)}}),
       {"qcow2", false, false}},
      {"LUKS volume", bytes({{0, "LUKS\xba\xbe"}}), {"luks", true, false}},
      {"Bochs image", bytes({{0, "Bochs Virtual HD Image"}}), {"bochs", false, false}},
      {"Parallels image", bytes({{0, "WithoutFreeSpace"}}), {"parallels", false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFormat(RecogniseImageFormat(c.head, {}), c.expected);
  }
}

}  // namespace
}  // namespace quillet::test
