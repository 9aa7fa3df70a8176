#pragma once
// A GPT header and its entry array judged as firmware judges them: a header
// is valid by its own fields (signature, HeaderSize, MyLBA, header CRC) and
// by the CRC of the array where its PartitionEntryLBA says, wherever that
// is. Loading, the backup check, the re-read before a write, the repair and
// the saved table all ask this one check; each turns the fault into its own
// message.
#include <cstdint>
#include <optional>

namespace quillet {

enum class GptHeaderFault {
  None,
  NoSignature,  // no "EFI PART"
  HeaderSize,   // HeaderSize below 92 or beyond the bytes held
  HeaderCrc,
  MyLba,        // the header does not name the LBA it stands at
  EntryFormat,  // not 128 entries of 128 bytes, the only array the tidy handles
  ArrayPlace,   // the entry array does not lie on the drive
  ArrayCrc,
};

// The checks of the header's own bytes: `headerBytes` of them are held (a
// sector, or the 512 bytes of a saved file), and the header is to stand at
// `lba`. The CRC field is read as it is; `header` is not changed.
[[nodiscard]] GptHeaderFault CheckGptHeaderFields(const uint8_t* header, uint32_t headerBytes, uint64_t lba);

// Whether the CRC in `header` holds for the 128 × 128-byte `entries`.
[[nodiscard]] bool EntryArrayCrcHolds(const uint8_t* header, const uint8_t* entries);

// The LBA of the header's entry array when the array lies wholly on a drive
// of `totalSectors` sectors, else nullopt.
[[nodiscard]] std::optional<uint64_t> EntryArrayLba(const uint8_t* header, uint32_t sectorSize, uint64_t totalSectors);

// The load's message for a fault of a header that is to hold the table (the
// primary, or the backup a primary is rebuilt from); nullptr for None.
[[nodiscard]] const char* GptHeaderFaultText(GptHeaderFault fault);

}  // namespace quillet
