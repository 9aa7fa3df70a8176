#pragma once
// What a copy read from a move's source at the start, chunk by chunk: the
// reference that every later place of the data (a stop-over, the final
// place) is checked against, so that bytes another program wrote into free
// sectors between two hops never pass as the partition's own.
#include <cstdint>
#include <vector>

#include "common/strong_checksum.h"

namespace quillet {

class ChunkChecksums {
 public:
  // Makes room for the chunks of a run of `sectors`, so that taking them
  // allocates nothing once the writes have begun.
  void Reserve(uint64_t sectors, uint32_t chunkSectors);
  void Clear() { sums_.clear(); }
  // Takes the checksum of the next chunk.
  void Take(const StrongChecksum& sum) { sums_.push_back(sum); }
  // Whether bytes with checksum `sum` are what chunk `chunk` held when it
  // was taken.
  [[nodiscard]] bool Holds(uint64_t chunk, const StrongChecksum& sum) const {
    return chunk < sums_.size() && sums_[chunk] == sum;
  }
  [[nodiscard]] uint64_t Count() const { return sums_.size(); }

 private:
  std::vector<StrongChecksum> sums_;  // 16 bytes for each chunk
};

}  // namespace quillet
