/*
 * Sizes the checksum list up front from the run's length.
 */
#include "write/chunk_checksums.h"

namespace quillet {

void ChunkChecksums::Reserve(uint64_t sectors, uint32_t chunkSectors) {
  // Rounds up for a short last chunk: 10 sectors by 4 give 3.
  if (chunkSectors > 0) sums_.reserve((sectors + chunkSectors - 1) / chunkSectors);
}

}  // namespace quillet
