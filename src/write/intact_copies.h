#pragma once
// Where the intact copy of each part of a move's data lies, once a place it
// was copied to was found changed: each chunk is looked for, by the checksum
// the move took at its source, at each of the places in turn.
#include <cstdint>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "write/chunk_checksums.h"
#include "write/copy_sector_range.h"
#include "write/transfer_buffers.h"

namespace quillet {

// A line for each run of chunks found at one of `places` (the first LBAs of
// whole copies of the `count` sectors, most wanted first), or found at none
// of them; one line for the whole partition when a single place holds it
// all. `slot` and `name` name the partition. Reads into the first buffer.
[[nodiscard]] std::string WhereTheDataLies(CopyUnits units, TransferBuffers& buffers, Drive& drive,
                                           const ChunkChecksums& sums, uint32_t count,
                                           const std::vector<uint64_t>& places, int slot, const std::string& name);

}  // namespace quillet
