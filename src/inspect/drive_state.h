#pragma once
// The record of the drive the tool shows: which drive, its sector size and
// derived values, copies of its partition tables as loaded, the free room at
// its end, the report, and the buffers the tidy works with.
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "common/limits.h"
#include "drive/drive.h"
#include "drive/read_queue.h"
#include "inspect/disk_layout.h"

namespace quillet {

struct AlignedDeleter {
  void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(kBufferAlign)); }
};
using AlignedBuffer = std::unique_ptr<uint8_t[], AlignedDeleter>;

// A 2 MiB buffer aligned for direct I/O. Its allocation fails as every other
// one of the program does: the process ends before any drive is touched, as
// nothing sane can follow when 4 MiB are not to be had at start.
AlignedBuffer AllocateTransferBuffer();

// What the partition table on the drive says after a tidy that failed.
enum class TableAfterFailure {
  Unchanged,     // the table as loaded
  BackupMoved,   // the table as loaded, its backup moved to the last LBA
  Intermediate,  // a table naming the stop-over of a move; the partitions lie where it says
  PrimaryNew,    // the new primary with the backup before it; the partitions lie where the primary says
  // The new primary; the backup's rewrite did not complete. The partitions
  // lie where the primary says.
  PrimaryNewBackupUnfinished,
  PrimaryUncertain,  // the primary may be new or damaged, the backup is the one before; both places hold the data
  BackupNew,         // the backup moved to the last LBA is new, the primary old or damaged; both places hold the data
  ChangedByOther,    // another program wrote the table during the run; the run wrote nothing after
};

struct DriveState {
  DriveState();

  int32_t driveNumber = -1;  // names no drive until one opens
  std::string statusText;    // the report, lines ending in CR LF
  int32_t marginIndex = 0;
  uint32_t marginSectors = 0;
  int64_t totalSectors = 0;
  uint32_t sectorSize = 0;
  DiskGeometry geometry{};
  int64_t diskLength = 0;
  std::string devicePath;
  int32_t driveCount = 0;
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> sectorBuffer{};
  uint32_t driveReady = 0;
  AlignedBuffer copyBuffer;
  AlignedBuffer verifyBuffer;
  // With the two above, the ring a copy reads ahead into: the next chunks
  // while one is written, the next source and destination pair while one
  // pair is compared.
  std::array<AlignedBuffer, 2> readAheadBuffers;
  // The reads a copy keeps in flight.
  std::unique_ptr<ReadQueue> readQueue;
  uint32_t copyChunkSectors = 0;
  uint64_t tailRoomSectors = 0;
  uint64_t tailRoomLast = 0;
  // The first LBA above every partition: where the room at the end starts,
  // whatever the backup GPT's place.
  uint64_t tailBase = 0;
  uint64_t alignSectors = 0;
  uint64_t alignMask = ~uint64_t(0);
  uint32_t rebootPending = 0;
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> mbrSector{};
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> gptHeader{};
  alignas(kBufferAlign) std::array<uint8_t, gpt::kArrayBytes> gptEntries{};
  alignas(kBufferAlign) std::array<uint8_t, gpt::kArrayBytes> newEntries{};

  // Whether the last load offered the tidy (the state of the tidy button).
  bool tidyOffered = false;
  // The last load failed on the primary GPT's own checks, after a protective
  // MBR: the backup at the drive's end may still hold the table.
  bool primaryGptInvalid = false;
  // The last load read a GPT that passed every check: the header and
  // entries above are this drive's. Otherwise they may be another drive's.
  bool gptLoaded = false;
  // Set by each tidy that gets as far as writing.
  TableAfterFailure tableAfterFailure = TableAfterFailure::Unchanged;
};

}  // namespace quillet
