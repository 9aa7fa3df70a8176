#pragma once
// Builds small disk images for tests: a zero-filled file of a given size and
// sector size, with a protective MBR and a primary and backup GPT written the
// way partitioning tools write them, or with a plain MBR table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/guid.h"
#include "drive/drive.h"
#include "testing/gpt_entries.h"

namespace quillet::test {

struct MbrPartition {
  uint8_t type;
  uint32_t start;
  uint32_t count;
};

// Sector 0 of `sectorSize` bytes holding `parts` in its first entries (up
// to 4), the others zero, and the boot signature.
std::vector<uint8_t> MbrSector(const std::vector<MbrPartition>& parts, uint32_t sectorSize);

// Common type GUIDs.
extern const Guid kEsp;
extern const Guid kOem;
extern const Guid kMsr;
extern const Guid kBasicData;
extern const Guid kLinuxFs;

// Sectors in `mib` MiB.
constexpr uint64_t MiBSectors(uint64_t mib, uint32_t sectorSize) { return (mib << 20) / sectorSize; }

// Where an image's bytes live: a sparse temporary file, for the kernel and
// the peer tools, or memory, for the core's own logic without a file
// system's flushes.
enum class Backing { File, Memory };

class DiskImage {
 public:
  // A temporary file is removed with the object.
  DiskImage(uint64_t sizeBytes, uint32_t sectorSize = 512, Backing backing = Backing::File);
  ~DiskImage();
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  const std::string& Path() const { return path_; }  // "memory" for an image in memory
  bool InMemory() const { return memory_ != nullptr; }
  // Opens an image in memory as a drive, whatever the path; nullptr for a file.
  // Its drives name `formatName` as their image format ("qcow2").
  std::unique_ptr<DriveOpener> MemoryOpener(const std::string& formatName = {}) const;
  uint32_t SectorSize() const { return sectorSize_; }
  uint64_t TotalSectors() const { return sizeBytes_ / sectorSize_; }
  uint64_t LastLba() const { return TotalSectors() - 1; }
  uint64_t MiB(uint64_t n) const { return n * 1024 * 1024 / sectorSize_; }  // sectors in n MiB

  // Makes the file `sizeBytes` long, as `truncate` or a grown virtual disk
  // does: a GPT written before keeps its backup at the old end.
  void Grow(uint64_t sizeBytes);

  // Writes a protective MBR and a primary and backup GPT holding `parts`.
  void WriteGpt(const std::vector<GptPartition>& parts);
  void WriteMbr(const std::vector<MbrPartition>& parts);

  std::vector<uint8_t> Read(uint64_t offset, size_t bytes) const;
  void Write(uint64_t offset, const std::vector<uint8_t>& data) const;
  std::vector<uint8_t> ReadSectors(uint64_t lba, uint64_t count) const;
  // Fills sectors with bytes that differ from sector to sector and image to
  // image (seeded), so that a shifted or misplaced copy shows.
  void FillPattern(uint64_t lba, uint64_t count, uint32_t seed) const;

  // Recomputes both CRCs of the primary header after a test changed it.
  void FixPrimaryCrcs(uint32_t headerSize = 92) const;
  // The same for the backup header at the last LBA, over the array it points to.
  void FixBackupCrcs() const;

 private:
  void FixCrcs(uint64_t headerLba, uint64_t arrayLba, uint32_t headerSize) const;

  std::string path_;
  uint64_t sizeBytes_;
  uint32_t sectorSize_;
  std::unique_ptr<std::vector<uint8_t>> memory_;  // the bytes of an image in memory
};

// Sets a header's HeaderCRC32 (over headerSize bytes, field zeroed).
void SetHeaderCrc(std::vector<uint8_t>& header, uint32_t headerSize);

}  // namespace quillet::test
