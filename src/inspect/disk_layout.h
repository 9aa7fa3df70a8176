#pragma once
// Offsets of the on-disk formats: the MBR partition table in sector 0, the
// GPT header and the GPT partition entry. All values little-endian.
#include <cstdint>

#include "common/byte_order.h"
#include "common/guid.h"
#include "inspect/type_guids.h"

namespace quillet {

namespace mbr {
inline constexpr int kEntryOffset = 446;  // entry i at 446 + 16 * i
inline constexpr int kEntrySize = 16;
inline constexpr int kTypeByte = 4;
inline constexpr int kFirstLba = 8;
inline constexpr int kSectorCount = 12;
inline constexpr int kSignatureOffset = 510;
inline constexpr uint16_t kSignature = 0xAA55;
inline constexpr uint8_t kProtectiveType = 0xEE;
}  // namespace mbr

namespace gpt {
inline constexpr int kSignature = 0;  // "EFI PART"
inline constexpr int kHeaderSize = 12;
inline constexpr int kHeaderCrc = 16;
inline constexpr int kMyLba = 24;
inline constexpr int kAlternateLba = 32;
inline constexpr int kFirstUsableLba = 40;
inline constexpr int kLastUsableLba = 48;
inline constexpr int kEntryLba = 72;
inline constexpr int kEntryCount = 80;
inline constexpr int kEntrySize = 84;
inline constexpr int kEntryArrayCrc = 88;
inline constexpr uint32_t kMinHeaderSize = 92;
// The header image the tidy writes keeps this many bytes of the loaded header.
inline constexpr int kHeaderImageBytes = 184;

inline constexpr int kEntries = 128;
inline constexpr int kEntryBytes = 128;
inline constexpr int kArrayBytes = kEntries * kEntryBytes;  // 16,384

// Fields of an entry.
inline constexpr int kTypeGuid = 0;
inline constexpr int kUniqueGuid = 16;
inline constexpr int kStartingLba = 32;
inline constexpr int kEndingLba = 40;
inline constexpr int kAttributes = 48;
inline constexpr int kName = 56;
inline constexpr int kNameUnits = 36;

// The types the tidy moves.
inline constexpr Guid kEspType = type_guid::kEsp;
inline constexpr Guid kOemType = type_guid::kOem;

inline const uint8_t* Entry(const uint8_t* array, int slot) { return array + slot * kEntryBytes; }
inline uint8_t* Entry(uint8_t* array, int slot) { return array + slot * kEntryBytes; }
inline bool IsEmpty(const uint8_t* entry) { return IsZeroGuid(entry + kTypeGuid); }
inline uint64_t StartingLba(const uint8_t* entry) { return LoadLe64(entry + kStartingLba); }
inline uint64_t EndingLba(const uint8_t* entry) { return LoadLe64(entry + kEndingLba); }
inline bool HasType(const uint8_t* entry, const Guid& type) {
  for (int i = 0; i < 16; ++i)
    if (entry[kTypeGuid + i] != type[size_t(i)]) return false;
  return true;
}
}  // namespace gpt

}  // namespace quillet
