#include "write/gpt_rewrite.h"

#include <array>
#include <cstring>

#include "common/outcome.h"
#include "gpt/entry_order.h"
#include "gpt/protective_mbr.h"
#include "plan/backup_move_writes.h"
#include "res/messages.h"

namespace quillet {
namespace {

class GptWriter {
 public:
  GptWriter(Drive& drive, const DriveState& s, TidyProgress* phases = nullptr)
      : drive_(drive), s_(s), phases_(phases) {}

  // The two areas in turn, each at its own LBA (one positioning when the
  // second follows the first), then one flush.
  bool WriteAreas(uint64_t lba, const uint8_t* first, uint32_t firstBytes, const char* firstMessage, uint64_t secondLba,
                  const uint8_t* second, uint32_t secondBytes, const char* secondMessage) {
    if (!drive_.Position(lba * s_.sectorSize)) return DriveFailed(FailureCode::WriteFailed, text::kSeekWriteFailed);
    if (lba == primaryLba_) result_.primaryTouched = true;
    if (!drive_.Write(first, firstBytes)) return DriveFailed(FailureCode::WriteFailed, firstMessage);
    if (!Follows(lba, firstBytes, secondLba) && !drive_.Position(secondLba * s_.sectorSize))
      return DriveFailed(FailureCode::WriteFailed, text::kSeekWriteFailed);
    if (!drive_.Write(second, secondBytes)) return DriveFailed(FailureCode::WriteFailed, secondMessage);
    // The table counts as written only once it is on the medium.
    if (!drive_.Flush()) return DriveFailed(FailureCode::WriteFailed, text::kWriteGptFailed);
    return true;
  }

  bool VerifyAreas(uint64_t lba, const uint8_t* first, uint32_t firstBytes, const char* firstMessage,
                   uint64_t secondLba, const uint8_t* second, uint32_t secondBytes, const char* secondMessage) {
    uint8_t* verify = readBack_.data();
    if (!drive_.Position(lba * s_.sectorSize)) return DriveFailed(FailureCode::ReadFailed, text::kSeekVerifyFailed);
    if (!drive_.Read(verify, firstBytes)) return DriveFailed(FailureCode::ReadFailed, firstMessage);
    if (std::memcmp(verify, first, firstBytes) != 0) return Differs();
    if (!Follows(lba, firstBytes, secondLba) && !drive_.Position(secondLba * s_.sectorSize))
      return DriveFailed(FailureCode::ReadFailed, text::kSeekVerifyFailed);
    if (!drive_.Read(verify, secondBytes)) return DriveFailed(FailureCode::ReadFailed, secondMessage);
    if (std::memcmp(verify, second, secondBytes) != 0) return Differs();
    if (lba == primaryLba_) result_.primaryVerified = true;
    return true;
  }

  // The header at `myLba`, its entry array where the header says.
  bool Primary(uint64_t myLba, const uint8_t* header, const uint8_t* entries) {
    primaryLba_ = myLba;
    const uint32_t sector = s_.sectorSize;
    const uint64_t arrayLba = LoadLe64(header + gpt::kEntryLbaOffset);
    return Enter(RunPhase::WritingPrimary) &&
           WriteAreas(myLba, header, sector, text::kWriteGptFailed, arrayLba, entries, gpt::kArrayBytes,
                      text::kWriteGptEntriesFailed) &&
           Enter(RunPhase::Verifying) &&
           VerifyAreas(myLba, header, sector, text::kReadGptFailed, arrayLba, entries, gpt::kArrayBytes,
                       text::kReadGptEntriesFailed);
  }

  // The entry array where the header says, then the header at `alternateLba`.
  bool Backup(uint64_t alternateLba, const uint8_t* header, const uint8_t* entries, bool moved) {
    const uint64_t arrayLba = LoadLe64(header + gpt::kEntryLbaOffset);
    const uint32_t sector = s_.sectorSize;
    result_.backupTouched = true;
    if (moved) result_.movedBackupTouched = true;
    const bool ok = Enter(RunPhase::WritingBackup) &&
                    WriteAreas(arrayLba, entries, gpt::kArrayBytes, text::kWriteGptEntriesFailed, alternateLba, header,
                               sector, text::kWriteGptFailed) &&
                    Enter(RunPhase::Verifying) &&
                    VerifyAreas(arrayLba, entries, gpt::kArrayBytes, text::kReadGptEntriesFailed, alternateLba, header,
                                sector, text::kReadGptFailed);
    if (ok && moved) result_.movedBackupVerified = true;
    return ok;
  }

  // One sector at `lba`, flushed and read back. A failure here leaves the
  // new table whole, so it is a note, not the run's failure.
  void WriteNoteSector(uint64_t lba, const uint8_t* data, const char* noteMessage) {
    uint8_t* readBack = readBack_.data();
    bool ok = drive_.Position(lba * s_.sectorSize) && drive_.Write(data, s_.sectorSize) && drive_.Flush() &&
              drive_.Position(lba * s_.sectorSize) && drive_.Read(readBack, s_.sectorSize);
    std::string reason = ok ? std::string() : drive_.ErrorText();
    if (ok && std::memcmp(readBack, data, s_.sectorSize) != 0) {
      ok = false;
      reason = text::kVerifyFailed;
    }
    if (!ok && !result_.note) result_.note = Failure::Because(FailureCode::WriteFailed, noteMessage, reason);
  }

  const GptWriteResult& Result() const { return result_; }

 private:
  // Tells the front end the step that begins; always true.
  bool Enter(RunPhase phase) {
    if (phases_) phases_->Phase(phase);
    return true;
  }

  // Whether `secondLba` is where the position stands after `firstBytes` at `lba`.
  bool Follows(uint64_t lba, uint32_t firstBytes, uint64_t secondLba) const {
    return secondLba == lba + firstBytes / s_.sectorSize;
  }

  // A call on the drive failed: `message`, with the drive's reason.
  bool DriveFailed(FailureCode code, const char* message) {
    result_.failure = DriveFailure(drive_, code, message);
    return false;
  }

  // What was read back is not what was written; no call failed.
  bool Differs() {
    result_.failure = Failure::Plain(FailureCode::VerifyFailed, text::kVerifyFailed);
    return false;
  }

  Drive& drive_;
  const DriveState& s_;
  TidyProgress* phases_;
  // What is read back for the comparison: an entry array or one sector.
  alignas(kBufferAlign) std::array<uint8_t, gpt::kArrayBytes> readBack_{};
  uint64_t primaryLba_ = ~uint64_t(0);
  GptWriteResult result_;
};

}  // namespace

GptWriteResult WriteGptCopies(Drive& drive, const DriveState& state, const GptHeaderImages& images,
                              const uint8_t* entries, uint64_t oldBackupLba, TidyProgress* phases) {
  GptWriter w(drive, state, phases);
  const uint64_t myLba = LoadLe64(images.primary + gpt::kMyLbaOffset);
  const uint64_t alternateLba = LoadLe64(images.primary + gpt::kAlternateLbaOffset);
  if (oldBackupLba == 0) {
    if (w.Primary(myLba, images.primary, entries)) w.Backup(alternateLba, images.backup, entries, false);
    return w.Result();
  }
  if (!w.Backup(alternateLba, images.backup, entries, true) || !w.Primary(myLba, images.primary, entries))
    return w.Result();
  if (OldBackupHeaderInFreeSpace(oldBackupLba, entries, alternateLba, state.sectorSize)) {
    alignas(kBufferAlign) static constexpr std::array<uint8_t, kMaxSectorSize> zeros{};
    w.WriteNoteSector(oldBackupLba, zeros.data(), text::kOldBackupHeaderLeft);
  }
  // A protective MBR that covered the drive up to the old end now covers it
  // up to the new one, as partitioning tools expect.
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> mbrSector = state.mbrSector;
  if (FitProtectiveMbr(mbrSector.data(), oldBackupLba, alternateLba))
    w.WriteNoteSector(0, mbrSector.data(), text::kProtectiveMbrLeft);
  return w.Result();
}

GptWriteResult WritePrimaryCopy(Drive& drive, const DriveState& state, const uint8_t* header, const uint8_t* entries) {
  GptWriter w(drive, state);
  w.Primary(LoadLe64(header + gpt::kMyLbaOffset), header, entries);
  return w.Result();
}

GptWriteResult WriteBackupCopy(Drive& drive, const DriveState& state, const uint8_t* header, const uint8_t* entries) {
  GptWriter w(drive, state);
  w.Backup(LoadLe64(header + gpt::kMyLbaOffset), header, entries, false);
  return w.Result();
}

GptWriteResult CommitGpt(DriveState& s, std::unique_ptr<Drive>& drive, const uint8_t* baseHeader, uint8_t* entries,
                         bool sort, TidyProgress* phases) {
  if (sort) SortEntriesByStart(entries);
  GptHeaderImages images;
  BuildHeaderImages(baseHeader, s.sectorSize, entries, images);
  // The record keeps the CRCs of the table it wrote.
  std::memcpy(s.gptHeader.data(), images.primary, gpt::kHeaderImageBytes);
  const GptWriteResult result = WriteGptCopies(*drive, s, images, entries, 0, phases);
  if (result.failure) return result;
  Ignore(drive->RereadPartitionTable());  // a refusal leaves it to the restart
  return result;
}

}  // namespace quillet
