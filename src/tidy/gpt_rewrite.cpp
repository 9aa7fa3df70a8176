/*
 * Sorts the partition entries and puts a GPT with new CRCs on the drive, primary copy first,
 * backup second. CommitGpt prepares both header sectors in memory, then chains GptWriter's write
 * and verify steps so that the first failure ends the work and leaves its message for the user.
 * Header and entries live in the DriveState reached through the dialog context. The drive is owned
 * here and is closed before a message is shown or the state is loaded again.
 */
#include "tidy/gpt_rewrite.h"

#include <array>
#include <cstring>

#include "common/crc32.h"
#include "inspect/drive_loading.h"
#include "res/messages.h"

namespace quillet {

// Exchange sort in place: each pass leaves the smallest remaining start in slot p. Starts 300,
// 100, 200 become 100, 300, 200 after the first pass and 100, 200, 300 after the second. The first
// empty slot ends the filled part, so entries behind a gap are neither compared nor moved.
void SortEntriesByStart(uint8_t* entries) {
  uint8_t swap[gpt::kEntryBytes];
  for (int p = 0; p < gpt::kEntries; ++p) {
    uint8_t* a = gpt::Entry(entries, p);
    if (gpt::IsEmpty(a)) return;
    for (int q = p + 1; q < gpt::kEntries; ++q) {
      uint8_t* b = gpt::Entry(entries, q);
      if (gpt::IsEmpty(b)) break;
      if (gpt::StartingLba(a) > gpt::StartingLba(b)) {
        std::memcpy(swap, a, gpt::kEntryBytes);
        std::memcpy(a, b, gpt::kEntryBytes);
        std::memcpy(b, swap, gpt::kEntryBytes);
      }
    }
  }
}

namespace {

class GptWriter {
 public:
  GptWriter(DialogContext& ctx, Drive& drive) : drive_(drive), s_(ctx.state) {}

  // One positioning, then the two areas back to back.
  bool WriteAreas(uint64_t lba, const uint8_t* first, uint32_t firstBytes, const char* firstMessage,
                  const uint8_t* second, uint32_t secondBytes, const char* secondMessage) {
    if (!drive_.Position(lba * s_.sectorSize)) return Fail(text::kSeekWriteFailed);
    if (!drive_.Write(first, firstBytes)) return Fail(firstMessage);
    if (!drive_.Write(second, secondBytes)) return Fail(secondMessage);
    // The table counts as written only once it is on the medium.
    if (!drive_.Flush()) return Fail(text::kWriteGptFailed);
    return true;
  }

  // Reads the areas back in the order they were written. Both reads land at the start of
  // verifyBuffer, which must hold the larger area, so the first is compared before the second
  // overwrites it.
  bool VerifyAreas(uint64_t lba, const uint8_t* first, uint32_t firstBytes, const char* firstMessage,
                   const uint8_t* second, uint32_t secondBytes, const char* secondMessage) {
    uint8_t* verify = s_.verifyBuffer.get();
    if (!drive_.Position(lba * s_.sectorSize)) return Fail(text::kSeekVerifyFailed);
    if (!drive_.Read(verify, firstBytes)) return Fail(firstMessage);
    if (std::memcmp(verify, first, firstBytes) != 0) return Fail(text::kVerifyFailed);
    if (!drive_.Read(verify, secondBytes)) return Fail(secondMessage);
    if (std::memcmp(verify, second, secondBytes) != 0) return Fail(text::kVerifyFailed);
    return true;
  }

  // The message of the step that failed.
  const char* Failure() const { return failed_; }

 private:
  bool Fail(const char* message) {
    failed_ = message;
    return false;
  }

  const char* failed_ = nullptr;
  Drive& drive_;
  DriveState& s_;
};

}  // namespace

bool CommitGpt(DialogContext& ctx, std::unique_ptr<Drive> drive, bool moved) {
  DriveState& s = ctx.state;
  if (!moved) {
    drive.reset();
    ctx.ui.ShowMessage(text::kNothingChanged, text::kCaptionWarning, MessageButtons::Ok, MessageIcon::None);
    return false;
  }

  uint8_t* entries = s.newEntries.data();
  SortEntriesByStart(entries);
  uint8_t* header = s.gptHeader.data();
  StoreLe32(header + gpt::kEntryArrayCrc, Crc32(entries, gpt::kArrayBytes));
  // The header CRC is computed with its own field at zero, and after the array CRC is stored,
  // because it covers that one too.
  StoreLe32(header + gpt::kHeaderCrc, 0);
  const uint32_t headerSize = LoadLe32(header + gpt::kHeaderSize);

  // The header image: the first 184 bytes of the loaded header, zero after.
  uint8_t* image = s.sectorBuffer.data();
  std::memset(image, 0, s.sectorBuffer.size());
  std::memcpy(image, header, gpt::kHeaderImageBytes);
  // Taken over the image, so that bytes past the copied part count as the zeros that are written.
  StoreLe32(header + gpt::kHeaderCrc, Crc32(image, headerSize));
  StoreLe32(image + gpt::kHeaderCrc, LoadLe32(header + gpt::kHeaderCrc));

  const uint64_t myLba = LoadLe64(header + gpt::kMyLba);
  const uint64_t alternateLba = LoadLe64(header + gpt::kAlternateLba);
  const uint32_t arraySectors = gpt::kArrayBytes / s.sectorSize;
  const uint32_t sector = s.sectorSize;

  alignas(4096) std::array<uint8_t, kMaxSectorSize> backup{};
  std::memcpy(backup.data(), image, sector);
  StoreLe64(backup.data() + gpt::kMyLba, alternateLba);
  StoreLe64(backup.data() + gpt::kAlternateLba, myLba);
  // The backup's array lies directly below its header: with AlternateLBA 999 and 32 array sectors
  // it starts at 967.
  StoreLe64(backup.data() + gpt::kEntryLba, alternateLba - arraySectors);
  StoreLe32(backup.data() + gpt::kHeaderCrc, 0);
  StoreLe32(backup.data() + gpt::kHeaderCrc, Crc32(backup.data(), headerSize));

  GptWriter w(ctx, *drive);
  // Nothing is written at the backup's place until the new primary has been flushed and read back
  // intact.
  const bool ok = w.WriteAreas(myLba, image, sector, text::kWriteGptFailed, entries, gpt::kArrayBytes,
                               text::kWriteGptEntriesFailed) &&
                  w.VerifyAreas(myLba, image, sector, text::kReadGptFailed, entries, gpt::kArrayBytes,
                                text::kReadGptEntriesFailed) &&
                  w.WriteAreas(alternateLba - arraySectors, entries, gpt::kArrayBytes, text::kWriteGptEntriesFailed,
                               backup.data(), sector, text::kWriteGptFailed) &&
                  w.VerifyAreas(alternateLba - arraySectors, entries, gpt::kArrayBytes, text::kReadGptEntriesFailed,
                                backup.data(), sector, text::kReadGptFailed);
  if (!ok) {
    drive.reset();
    ctx.ShowError(w.Failure());
    return false;
  }
  drive->RereadPartitionTable();
  drive.reset();
  LoadDrive(ctx);
  return true;
}

}  // namespace quillet
