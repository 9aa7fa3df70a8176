#pragma once
// The on-disk formats: the MBR partition table in sector 0, the GPT header
// and the GPT partition entry. Field positions end in Offset, sizes in Bytes
// or Units; the rest are values. All fields little-endian.
#include <cstdint>

#include "common/byte_order.h"
#include "common/guid.h"
#include "gpt/type_guids.h"

namespace quillet {

namespace mbr {
inline constexpr int kEntryOffset = 446;  // entry i at 446 + 16 * i
inline constexpr int kEntryBytes = 16;
inline constexpr int kTypeOffset = 4;
inline constexpr int kFirstLbaOffset = 8;
inline constexpr int kSectorCountOffset = 12;
inline constexpr int kSignatureOffset = 510;
inline constexpr uint16_t kSignature = 0xAA55;
inline constexpr uint8_t kProtectiveType = 0xEE;
}  // namespace mbr

namespace gpt {
inline constexpr int kSignatureOffset = 0;  // "EFI PART"
inline constexpr int kHeaderSizeOffset = 12;
inline constexpr int kHeaderCrcOffset = 16;
inline constexpr int kMyLbaOffset = 24;
inline constexpr int kAlternateLbaOffset = 32;
inline constexpr int kFirstUsableLbaOffset = 40;
inline constexpr int kLastUsableLbaOffset = 48;
inline constexpr int kDiskGuidOffset = 56;
inline constexpr int kEntryLbaOffset = 72;
inline constexpr int kEntryCountOffset = 80;
inline constexpr int kEntrySizeOffset = 84;
inline constexpr int kEntryArrayCrcOffset = 88;
inline constexpr uint32_t kMinHeaderSize = 92;
// The header image the tidy writes keeps this many bytes of the loaded header.
inline constexpr int kHeaderImageBytes = 184;

inline constexpr int kEntries = 128;
inline constexpr int kEntryBytes = 128;
inline constexpr int kArrayBytes = kEntries * kEntryBytes;  // 16,384

// Fields of an entry.
inline constexpr int kTypeGuidOffset = 0;
inline constexpr int kUniqueGuidOffset = 16;
inline constexpr int kStartingLbaOffset = 32;
inline constexpr int kEndingLbaOffset = 40;
inline constexpr int kAttributesOffset = 48;
inline constexpr int kNameOffset = 56;
inline constexpr int kNameUnits = 36;

// Where the two copies of a GPT lie on a drive of `sectorSize`-byte sectors:
// the primary header at LBA 1 with its entry array behind it, the backup
// entry array directly in front of the backup header at AlternateLBA.
struct Geometry {
  uint32_t sectorSize;
  uint64_t ArraySectors() const { return kArrayBytes / sectorSize; }
  // The first LBA behind the primary entry array.
  uint64_t PrimaryEnd() const { return 2 + ArraySectors(); }
  uint64_t BackupArrayLba(uint64_t alternateLba) const { return alternateLba - ArraySectors(); }
};

// The types the tidy moves.
inline constexpr Guid kEspType = type_guid::kEsp;
inline constexpr Guid kOemType = type_guid::kOem;

inline const uint8_t* Entry(const uint8_t* array, int slot) { return array + slot * kEntryBytes; }
inline uint8_t* Entry(uint8_t* array, int slot) { return array + slot * kEntryBytes; }
inline bool IsEmpty(const uint8_t* entry) { return IsZeroGuid(entry + kTypeGuidOffset); }
inline uint64_t StartingLba(const uint8_t* entry) { return LoadLe64(entry + kStartingLbaOffset); }
inline uint64_t EndingLba(const uint8_t* entry) { return LoadLe64(entry + kEndingLbaOffset); }
// Places the partition in `slot` of `array` on the `count` sectors from `start`.
inline void SetPlace(uint8_t* array, int slot, uint64_t start, uint64_t count) {
  uint8_t* e = Entry(array, slot);
  StoreLe64(e + kStartingLbaOffset, start);
  StoreLe64(e + kEndingLbaOffset, start + count - 1);
}
inline bool HasType(const uint8_t* entry, const Guid& type) {
  for (int i = 0; i < 16; ++i)
    if (entry[kTypeGuidOffset + i] != type[size_t(i)]) return false;
  return true;
}
}  // namespace gpt

}  // namespace quillet
