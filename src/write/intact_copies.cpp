/*
 * Works out, chunk by chunk, which copy of a move's data still matches the source, and words the
 * answer for the user. PlaceHolding tries the places in order until a checksum agrees;
 * WhereTheDataLies joins its answers into runs and formats them. Every read lands in the same
 * buffer, so a chunk's bytes last only until the next read.
 */
#include "write/intact_copies.h"

#include <algorithm>

#include "common/text.h"
#include "res/messages.h"

namespace quillet {
namespace {

// No index into a vector reaches this value, so it can stand for a chunk found at none of the
// places.
constexpr size_t kNowhere = SIZE_MAX;

// The first of `places` whose chunk `chunk` holds what the source held; a
// place that does not read holds nothing known.
size_t PlaceHolding(CopyUnits units, uint8_t* buffer, Drive& drive, const ChunkChecksums& sums, uint64_t chunk,
                    uint32_t sectors, const std::vector<uint64_t>& places) {
  const uint32_t bytes = sectors * units.sectorSize;
  for (size_t p = 0; p < places.size(); ++p) {
    const uint64_t lba = places[p] + chunk * units.chunkSectors;
    if (drive.ReadAtOffset(lba * units.sectorSize, buffer, bytes) == ReadOutcome::Done &&
        sums.Holds(chunk, StrongChecksumOf(buffer, bytes)))
      return p;
  }
  return kNowhere;
}

}  // namespace

std::string WhereTheDataLies(CopyUnits units, TransferBuffers& buffers, Drive& drive, const ChunkChecksums& sums,
                             uint32_t count, const std::vector<uint64_t>& places, int slot, const std::string& name) {
  using ull = unsigned long long;
  struct Part {
    uint64_t first, last;  // sectors from the partition's start
    size_t place;
  };
  std::vector<Part> parts;
  for (uint64_t chunk = 0; chunk * units.chunkSectors < count; ++chunk) {
    const uint64_t first = chunk * units.chunkSectors;
    // The last chunk may be short: 10000 sectors in chunks of 4096 end with one of 1808 sectors
    // from sector 8192.
    const uint32_t sectors = uint32_t(std::min<uint64_t>(units.chunkSectors, count - first));
    const size_t place = PlaceHolding(units, buffers.ring[0].get(), drive, sums, chunk, sectors, places);
    // Chunks found nowhere compare equal too, so lost neighbours also join into one run.
    if (!parts.empty() && parts.back().place == place)
      parts.back().last = first + sectors - 1;
    else
      parts.push_back({first, first + sectors - 1, place});
  }
  const std::string shown = ControlsEscaped(name);
  // A count of 0 leaves no parts, passes this by and returns an empty text.
  if (parts.size() == 1 && parts[0].place != kNowhere) {
    const uint64_t at = places[parts[0].place];
    return Format(text::kDataLiesAt, slot, shown.c_str(), ull(at), ull(at + count - 1));
  }
  std::string lines;
  for (const Part& p : parts) {
    lines += lines.empty() ? "" : "\n";
    if (p.place == kNowhere) {
      lines += Format(text::kPartLost, slot, shown.c_str(), ull(p.first), ull(p.last));
    } else {
      const uint64_t at = places[p.place];
      lines += Format(text::kPartLiesAt, slot, shown.c_str(), ull(p.first), ull(p.last), ull(at + p.first),
                      ull(at + p.last));
    }
  }
  return lines;
}

}  // namespace quillet
