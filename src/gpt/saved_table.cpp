#include "gpt/saved_table.h"

#include <cstring>
#include <memory>

#include "gpt/header_check.h"
#include "gpt/header_images.h"
#include "res/messages.h"

namespace quillet {

std::vector<uint8_t> SavedTableBytes(const uint8_t* mbrSector, const uint8_t* loadedHeader, uint32_t sectorSize,
                                     const uint8_t* entries) {
  std::vector<uint8_t> bytes(kTableBackupBytes, 0);
  uint8_t* out = bytes.data();
  std::memcpy(out, mbrSector, kBackupBlockBytes);
  // The headers as the loaded primary makes them (the record keeps no CRC):
  // a backup out of step is rewritten from the primary before the tidy
  // moves anything.
  auto images = std::make_unique<GptHeaderImages>();
  BuildHeaderImages(loadedHeader, sectorSize, entries, *images);
  std::memcpy(out + kBackupBlockBytes, images->primary, kBackupBlockBytes);
  std::memcpy(out + 2 * kBackupBlockBytes, images->backup, kBackupBlockBytes);
  std::memcpy(out + 3 * kBackupBlockBytes, entries, gpt::kArrayBytes);
  return bytes;
}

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
  // The saved primary is judged as a header at LBA 1 by its own fields, with
  // the array the file holds. The tidy saves only tables whose array stands
  // at LBA 2, the places the undo writes again.
  const uint8_t* h = t.primaryHeader.data();
  if (CheckGptHeaderFields(h, uint32_t(kBackupBlockBytes), 1) != GptHeaderFault::None) return invalid;
  if (LoadLe32(h + gpt::kHeaderSizeOffset) > uint32_t(gpt::kHeaderImageBytes) ||
      LoadLe64(h + gpt::kEntryLbaOffset) != 2)
    return invalid;
  if (!EntryArrayCrcHolds(h, t.entries.data())) return invalid;
  // The backup header of the same table: a file pieced together from two
  // tables, or damaged in that block, is not the table that was saved.
  const uint8_t* b = t.backupHeader.data();
  if (CheckGptHeaderFields(b, uint32_t(kBackupBlockBytes), LoadLe64(h + gpt::kAlternateLbaOffset)) !=
          GptHeaderFault::None ||
      LoadLe64(b + gpt::kAlternateLbaOffset) != 1 || !EntryArrayCrcHolds(b, t.entries.data()))
    return invalid;
  return t;
}

}  // namespace quillet
