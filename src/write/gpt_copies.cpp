#include "write/gpt_copies.h"

#include <cstring>

#include "inspect/gpt_header_read.h"

namespace quillet {

Status ReadGptCopies(Drive& drive, uint32_t sectorSize, uint64_t totalSectors, uint64_t backupLba, GptCopies& copies) {
  copies.backupLba = backupLba;
  // Each array is read where its header says. A copy whose header fails its
  // checks keeps a zeroed array: its header already differs from any copy
  // this run wrote or loaded.
  const GptHeaderRead primary =
      ReadGptHeaderAt(drive, sectorSize, totalSectors, 1, copies.primaryHeader.data(), copies.primaryEntries.data());
  if (primary.readFailure) return *primary.readFailure;
  const GptHeaderRead backup = ReadGptHeaderAt(drive, sectorSize, totalSectors, backupLba, copies.backupHeader.data(),
                                               copies.backupEntries.data());
  if (backup.readFailure) return *backup.readFailure;
  return {};
}

bool SameGptCopies(const GptCopies& a, const GptCopies& b, uint32_t sectorSize) {
  return a.backupLba == b.backupLba && std::memcmp(a.primaryHeader.data(), b.primaryHeader.data(), sectorSize) == 0 &&
         a.primaryEntries == b.primaryEntries && a.backupEntries == b.backupEntries &&
         std::memcmp(a.backupHeader.data(), b.backupHeader.data(), sectorSize) == 0;
}

}  // namespace quillet
