#include "drive/image_format.h"

#include <cstring>
#include <string_view>

namespace quillet {
namespace {

using namespace std::string_view_literals;

bool HasAt(std::span<const uint8_t> bytes, size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

uint32_t BigEndian32(std::span<const uint8_t> bytes, size_t offset) {
  if (bytes.size() < offset + 4) return 0;
  const uint8_t* p = bytes.data() + offset;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t LittleEndian32(std::span<const uint8_t> bytes, size_t offset) {
  if (bytes.size() < offset + 4) return 0;
  const uint8_t* p = bytes.data() + offset;
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint16_t LittleEndian16(std::span<const uint8_t> bytes, size_t offset) {
  if (bytes.size() < offset + 2) return 0;
  return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

ImageFormat ReadOnly(const char* name, bool encrypted = false) { return {name, encrypted, false}; }

// The text of a VMDK descriptor names a stream-optimised image, whose grains
// are compressed and appended: QEMU reads it but does not write it in place.
bool StreamOptimised(std::span<const uint8_t> text) {
  const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
  const size_t at = view.find("createType");
  return at != std::string_view::npos && view.substr(at, 64).find("streamOptimized") != std::string_view::npos;
}

ImageFormat Qcow(std::span<const uint8_t> head) {
  const uint32_t version = BigEndian32(head, 4);
  // qcow v1 keeps its crypt_method after the cluster and L2 bits, qcow2 at 32.
  if (version == 1) return ReadOnly("qcow", BigEndian32(head, 36) != 0);
  const bool encrypted = BigEndian32(head, 32) != 0;
  // A version QEMU does not know it does not open either: named, not written.
  if (version == 2 || version == 3) return {"qcow2", encrypted, true};
  return ReadOnly("qcow2", encrypted);
}

// A hosted sparse extent: version 3 and compressed grains are what
// streamOptimized images use, and QEMU opens those for reading only.
ImageFormat VmdkSparse(std::span<const uint8_t> head) {
  constexpr uint32_t kCompressedGrains = 1u << 16;
  const bool compressed = LittleEndian32(head, 4) == 3 || (LittleEndian32(head, 8) & kCompressedGrains) != 0 ||
                          LittleEndian16(head, 77) != 0;
  const size_t descriptor = size_t(512) * LittleEndian32(head, 28);  // its first sector, when embedded
  const bool streamText = descriptor > 0 && descriptor < head.size() && StreamOptimised(head.subspan(descriptor));
  return {"vmdk", false, !compressed && !streamText};
}

// A Virtual PC footer: its cookie, and a disk type (fixed, dynamic,
// differencing) so that stray text in a raw disk's last sector is not one.
bool VpcFooter(std::span<const uint8_t> bytes, size_t offset) {
  if (!HasAt(bytes, offset, "conectix")) return false;
  const uint32_t type = BigEndian32(bytes, offset + 60);
  return type >= 2 && type <= 4;
}

}  // namespace

ImageFormat RecogniseImageFormat(std::span<const uint8_t> head, std::span<const uint8_t> tail) {
  if (HasAt(head, 0, "QFI\xfb")) return Qcow(head);
  if (HasAt(head, 0, "KDMV")) return VmdkSparse(head);
  if (HasAt(head, 0, "# Disk DescriptorFile")) return {"vmdk", false, !StreamOptimised(head)};
  if (HasAt(head, 0, "COWD")) return ReadOnly("vmdk");  // an ESX server's sparse extent
  if (LittleEndian32(head, 64) == 0xbeda107f) return {"vdi", false, true};
  if (HasAt(head, 0, "vhdxfile")) return {"vhdx", false, true};
  // A dynamic or differencing VHD keeps a copy of its footer at the start.
  if (VpcFooter(head, 0)) return {"vpc", false, true};
  if (HasAt(head, 0, "QED\0"sv)) return ReadOnly("qed");
  if (HasAt(head, 0, "LUKS\xba\xbe")) return ReadOnly("luks", true);
  if (HasAt(head, 0, "Bochs Virtual HD Image")) return ReadOnly("bochs");
  if (HasAt(head, 0, "WithoutFreeSpace") || HasAt(head, 0, "WithouFreSpacExt")) return ReadOnly("parallels");
  // A fixed VHD is raw data followed by the footer: treated as raw, a tidy's
  // backup GPT would land on the footer.
  if (tail.size() == kImageTailBytes && VpcFooter(tail, 0)) return {"vpc", false, true};
  if (tail.size() == kImageTailBytes && HasAt(tail, 0, "koly")) return ReadOnly("dmg");
  return {};
}

}  // namespace quillet
