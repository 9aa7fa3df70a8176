#include "tidy/table_backup.h"

#include <algorithm>
#include <cstring>

#include "common/crc32.h"
#include "res/messages.h"
#include "tidy/gpt_rewrite.h"

namespace quillet {

std::vector<uint8_t> TableBackupImage(const DriveState& s) {
  std::vector<uint8_t> bytes(kTableBackupBytes, 0);
  uint8_t* out = bytes.data();
  std::memcpy(out, s.mbrSector.data(), kBackupBlockBytes);
  // The headers as the loaded primary makes them (the record keeps no CRC):
  // a backup out of step is rewritten from the primary before the tidy
  // moves anything.
  auto images = std::make_unique<GptHeaderImages>();
  BuildHeaderImages(s.gptHeader.data(), s.sectorSize, s.gptEntries.data(), *images);
  std::memcpy(out + kBackupBlockBytes, images->primary, kBackupBlockBytes);
  std::memcpy(out + 2 * kBackupBlockBytes, images->backup, kBackupBlockBytes);
  // The entries start at 3 × 512 = 1,536.
  std::memcpy(out + 3 * kBackupBlockBytes, s.gptEntries.data(), gpt::kArrayBytes);
  return bytes;
}

namespace {

// A header as firmware checks one: signature, size and CRC.
bool HeaderHolds(const uint8_t* h) {
  if (std::memcmp(h, "EFI PART", 8) != 0) return false;
  const uint32_t headerSize = LoadLe32(h + gpt::kHeaderSizeOffset);
  if (headerSize < gpt::kMinHeaderSize || headerSize > uint32_t(gpt::kHeaderImageBytes)) return false;
  std::array<uint8_t, gpt::kHeaderImageBytes> header{};
  std::memcpy(header.data(), h, headerSize);
  StoreLe32(header.data() + gpt::kHeaderCrcOffset, 0);
  return Crc32(header.data(), headerSize) == LoadLe32(h + gpt::kHeaderCrcOffset);
}

}  // namespace

Result<SavedTable> ParseTableBackup(const std::vector<uint8_t>& bytes) {
  const Failure invalid{FailureCode::BackupFile, text::kTableBackupInvalid, {}, {}};
  if (bytes.size() != kTableBackupBytes) return invalid;
  SavedTable t;
  const uint8_t* in = bytes.data();
  std::memcpy(t.mbr.data(), in, kBackupBlockBytes);
  std::memcpy(t.primaryHeader.data(), in + kBackupBlockBytes, kBackupBlockBytes);
  std::memcpy(t.backupHeader.data(), in + 2 * kBackupBlockBytes, kBackupBlockBytes);
  std::memcpy(t.entries.data(), in + 3 * kBackupBlockBytes, gpt::kArrayBytes);
  if (LoadLe16(t.mbr.data() + mbr::kSignatureOffset) != mbr::kSignature) return invalid;
  const uint8_t* h = t.primaryHeader.data();
  if (!HeaderHolds(h)) return invalid;
  if (LoadLe64(h + gpt::kMyLbaOffset) != 1 || LoadLe64(h + gpt::kEntryLbaOffset) != 2 ||
      LoadLe32(h + gpt::kEntryCountOffset) != uint32_t(gpt::kEntries) ||
      LoadLe32(h + gpt::kEntrySizeOffset) != uint32_t(gpt::kEntryBytes))
    return invalid;
  const uint32_t arrayCrc = Crc32(t.entries.data(), gpt::kArrayBytes);
  if (arrayCrc != LoadLe32(h + gpt::kEntryArrayCrcOffset)) return invalid;
  // The backup header of the same table: a file pieced together from two
  // tables, or damaged in that block, is not the table that was saved.
  const uint8_t* b = t.backupHeader.data();
  if (!HeaderHolds(b) || LoadLe64(b + gpt::kMyLbaOffset) != LoadLe64(h + gpt::kAlternateLbaOffset) ||
      LoadLe64(b + gpt::kAlternateLbaOffset) != 1 || LoadLe32(b + gpt::kEntryArrayCrcOffset) != arrayCrc)
    return invalid;
  return t;
}

}  // namespace quillet
