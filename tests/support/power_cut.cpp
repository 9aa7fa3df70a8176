#include "power_cut.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "common/crc32.h"
#include "gpt/disk_layout.h"
#include "gpt_copy.h"

namespace quillet::test {
namespace {

struct Extent {
  uint64_t start;
  uint64_t count;
};

// Partitions by unique GUID.
std::map<std::string, Extent> Extents(const std::vector<uint8_t>& entries) {
  std::map<std::string, Extent> out;
  for (int slot = 0; slot < gpt::kEntries; ++slot) {
    const uint8_t* e = gpt::Entry(entries.data(), slot);
    if (gpt::IsEmpty(e)) continue;
    const std::string id(reinterpret_cast<const char*>(e + gpt::kUniqueGuidOffset), 16);
    out[id] = {gpt::StartingLba(e), gpt::EndingLba(e) - gpt::StartingLba(e) + 1};
  }
  return out;
}

bool SameSectors(const std::vector<uint8_t>& a, uint64_t aLba, const std::vector<uint8_t>& b, uint64_t bLba,
                 uint64_t count, uint32_t sectorSize) {
  const uint64_t bytes = count * sectorSize;
  if ((aLba * sectorSize) + bytes > a.size() || (bLba * sectorSize) + bytes > b.size()) return false;
  return std::memcmp(&a[aLba * sectorSize], &b[bLba * sectorSize], bytes) == 0;
}

struct Move {
  Extent from;
  Extent to;
};

// Part of a recorded write: what a drive that tears writes may have stored
// of it.
struct Piece {
  size_t write;  // its index
  size_t from;   // bytes into it
  size_t bytes;
};

class Replay {
 public:
  Replay(const std::vector<uint8_t>& original, const std::vector<RecordedWrite>& writes,
         const std::vector<size_t>& flushPoints, uint32_t sectorSize, const Rerun& rerun)
      : original_(original),
        writes_(writes),
        flushPoints_(flushPoints),
        sectorSize_(sectorSize),
        rerun_(rerun),
        image_(original) {
    const auto before = FindUsableGpt(original, sectorSize);
    if (before) originalExtents_ = Extents(before->entries);
    std::vector<uint8_t> final = original;
    for (const RecordedWrite& w : writes) Apply(final, w, 0, w.data.size());
    const auto after = FindUsableGpt(final, sectorSize);
    final.clear();
    if (!after) return;
    for (const auto& [id, to] : Extents(after->entries)) {
      const auto from = originalExtents_.find(id);
      if (from != originalExtents_.end() && from->second.start != to.start) moves_.push_back({from->second, to});
    }
  }

  // Brings the working image to "every write before `complete` done".
  void AdvanceTo(size_t complete) {
    for (; applied_ < complete; ++applied_) Apply(image_, writes_[applied_], 0, writes_[applied_].data.size());
  }

  // The writes before this index are on the medium once `applied_` have been
  // issued: those before the last flush. Later ones may land in any order.
  size_t Durable() const {
    size_t durable = 0;
    for (size_t point : flushPoints_)
      if (point <= applied_) durable = std::max(durable, point);
    return durable;
  }

  // Checks the working image without write `skipped`, one of the writes
  // issued since the last flush, as if the drive had not yet stored it.
  CutOutcome CheckWithout(const std::string& where, size_t skipped) {
    const RecordedWrite& w = writes_[skipped];
    const size_t bytes = w.data.size();
    const std::vector<uint8_t> saved(image_.begin() + long(w.offset), image_.begin() + long(w.offset + bytes));
    // The region as every other write issued so far left it.
    std::memcpy(&image_[w.offset], &original_[w.offset], bytes);
    for (size_t i = 0; i < applied_; ++i) {
      const RecordedWrite& o = writes_[i];
      const uint64_t from = std::max(o.offset, w.offset), to = std::min(o.offset + o.data.size(), w.offset + bytes);
      if (i != skipped && from < to) std::memcpy(&image_[from], &o.data[from - o.offset], to - from);
    }
    CutOutcome out = Evaluate(where);
    std::memcpy(&image_[w.offset], saved.data(), bytes);
    return out;
  }

  // Checks the working image with part of the next write on top, then takes
  // that part off again.
  CutOutcome Check(const std::string& where, size_t partialFrom, size_t partialBytes) {
    std::vector<uint8_t> saved;
    if (partialBytes > 0) {
      const RecordedWrite& w = writes_[applied_];
      saved.assign(image_.begin() + long(w.offset + partialFrom),
                   image_.begin() + long(w.offset + partialFrom + partialBytes));
      Apply(image_, w, partialFrom, partialBytes);
    }
    CutOutcome out = Evaluate(where);
    if (partialBytes > 0) std::memcpy(&image_[writes_[applied_].offset + partialFrom], saved.data(), saved.size());
    return out;
  }

  // Checks the working image with `chosen`, pieces of the writes issued
  // since the last flush, on top in that order (a later one over an earlier
  // one where they overlap), then takes them off again. `seen` holds the
  // states checked before; a state found there again is not checked twice,
  // and one that the cuts after each write check is only put there.
  std::optional<CutOutcome> CheckPieces(const std::string& where, const std::vector<Piece>& chosen,
                                        const std::vector<Piece>& all, std::set<size_t>& seen,
                                        bool checkedElsewhere = false) {
    std::vector<std::vector<uint8_t>> saved;
    for (const Piece& p : chosen) {
      const uint64_t at = writes_[p.write].offset + p.from;
      saved.emplace_back(image_.begin() + long(at), image_.begin() + long(at + p.bytes));
      Apply(image_, writes_[p.write], p.from, p.bytes);
    }
    std::string state;
    for (const Piece& p : all) {
      const uint64_t at = writes_[p.write].offset + p.from;
      state.append(reinterpret_cast<const char*>(&image_[at]), p.bytes);
    }
    std::optional<CutOutcome> out;
    if (seen.insert(std::hash<std::string>{}(state)).second && !checkedElsewhere) out = Evaluate(where);
    for (size_t i = chosen.size(); i-- > 0;)
      std::memcpy(&image_[writes_[chosen[i].write].offset + chosen[i].from], saved[i].data(), saved[i].size());
    return out;
  }

  size_t Writes() const { return writes_.size(); }
  const RecordedWrite& At(size_t i) const { return writes_[i]; }

 private:
  CutOutcome Evaluate(const std::string& where) const {
    const std::vector<uint8_t>& image = image_;
    CutOutcome out{where, false, false, {}, false, {}};
    const auto found = FindUsableGpt(image, sectorSize_);
    out.survived = found.has_value();
    if (!found) out.why = "no valid GPT";
    // Even with no table firmware finds, the run again must find its way.
    for (const auto& [id, at] : found ? Extents(found->entries) : std::map<std::string, Extent>{}) {
      const auto orig = originalExtents_.find(id);
      if (orig == originalExtents_.end() || orig->second.count != at.count ||
          !SameSectors(image, at.start, original_, orig->second.start, at.count, sectorSize_)) {
        out.survived = false;
        out.why = "partition at LBA " + std::to_string(at.start) + " of the " +
                  (found->primary ? "primary" : "backup") + " GPT does not hold its data";
        break;
      }
    }
    out.recoverable = out.survived || Recoverable(image, Durable());
    if (rerun_) {
      out.whyNot = rerun_(image);
      out.converged = out.whyNot.empty();
    }
    return out;
  }

  static void Apply(std::vector<uint8_t>& image, const RecordedWrite& w, size_t from, size_t bytes) {
    std::memcpy(&image[w.offset + from], &w.data[from], bytes);
  }

  // With a record of the writes known to be on the medium (those before the
  // last flush), each sector of a move is found at its destination once
  // such a write covered it, else at its
  // source.
  bool Recoverable(const std::vector<uint8_t>& image, size_t complete) const {
    for (const Move& m : moves_) {
      std::vector<bool> landed(m.to.count, false);
      for (size_t i = 0; i < complete; ++i) {
        const uint64_t first = writes_[i].offset / sectorSize_, n = writes_[i].data.size() / sectorSize_;
        for (uint64_t lba = first; lba < first + n; ++lba)
          if (lba >= m.to.start && lba < m.to.start + m.to.count) landed[lba - m.to.start] = true;
      }
      for (uint64_t x = 0; x < m.to.count; ++x) {
        const uint64_t at = landed[x] ? m.to.start + x : m.from.start + x;
        if (!SameSectors(image, at, original_, m.from.start + x, 1, sectorSize_)) return false;
      }
    }
    return true;
  }

  const std::vector<uint8_t>& original_;
  const std::vector<RecordedWrite>& writes_;
  const std::vector<size_t>& flushPoints_;
  uint32_t sectorSize_;
  const Rerun& rerun_;
  std::map<std::string, Extent> originalExtents_;
  std::vector<Move> moves_;
  std::vector<uint8_t> image_;
  size_t applied_ = 0;
};

// Whether two of `pieces` cover a byte in common, so their order counts.
bool AnyOverlap(const std::vector<RecordedWrite>& writes, const std::vector<Piece>& pieces) {
  for (size_t i = 0; i < pieces.size(); ++i)
    for (size_t j = i + 1; j < pieces.size(); ++j) {
      const uint64_t a = writes[pieces[i].write].offset + pieces[i].from;
      const uint64_t b = writes[pieces[j].write].offset + pieces[j].from;
      if (a < b + pieces[j].bytes && b < a + pieces[i].bytes) return true;
    }
  return false;
}

}  // namespace

std::optional<FoundGpt> FindUsableGpt(const std::vector<uint8_t>& image, uint32_t sectorSize) {
  const ReadAt read = [&image](uint64_t offset, size_t bytes) -> std::optional<std::vector<uint8_t>> {
    if (offset + bytes > image.size()) return std::nullopt;
    return std::vector<uint8_t>(image.begin() + long(offset), image.begin() + long(offset + bytes));
  };
  if (auto primary = ValidGptCopy(read, sectorSize, 1)) return FoundGpt{true, std::move(*primary)};
  const uint64_t lastLba = image.size() / sectorSize - 1;
  if (auto backup = ValidGptCopy(read, sectorSize, lastLba)) return FoundGpt{false, std::move(*backup)};
  return std::nullopt;
}

CutSummary SimulatePowerCuts(const std::vector<uint8_t>& original, const std::vector<RecordedWrite>& writes,
                             const std::vector<size_t>& flushPoints, uint32_t sectorSize, const Rerun& rerun) {
  Replay replay(original, writes, flushPoints, sectorSize, rerun);
  CutSummary summary;
  auto record = [&](CutOutcome outcome) {
    ++summary.tried;
    summary.survived += outcome.survived;
    summary.recoverable += outcome.recoverable;
    summary.converged += outcome.converged;
    summary.outcomes.push_back(std::move(outcome));
  };
  for (size_t k = 0; k <= replay.Writes(); ++k) {
    replay.AdvanceTo(k);
    record(replay.Check("after write " + std::to_string(k), 0, 0));
    // Any write since the last flush may still be missing while later ones
    // have landed (the last one missing is the cut after write k - 1).
    for (size_t j = replay.Durable(); j + 1 < k; ++j)
      record(replay.CheckWithout("after write " + std::to_string(k) + " without write " + std::to_string(j + 1), j));
    if (k == replay.Writes()) break;
    // Only whole sectors reach a drive, in no promised order.
    const size_t bytes = replay.At(k).data.size(), sectors = bytes / sectorSize;
    if (sectors < 2) continue;
    const size_t half = sectors / 2 * sectorSize;
    const std::string inside = "inside write " + std::to_string(k + 1);
    record(replay.Check(inside + " (first sector)", 0, sectorSize));
    record(replay.Check(inside + " (first half)", 0, half));
    record(replay.Check(inside + " (second half)", half, bytes - half));
  }
  return summary;
}

CutSummary SimulateCrashStates(const std::vector<uint8_t>& original, const std::vector<RecordedWrite>& writes,
                               const std::vector<size_t>& flushPoints, uint32_t sectorSize, const Rerun& rerun) {
  Replay replay(original, writes, flushPoints, sectorSize, rerun);
  CutSummary summary;
  std::vector<size_t> bounds{0, writes.size()};
  bounds.insert(bounds.end(), flushPoints.begin(), flushPoints.end());
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  const size_t pieceBytes = std::max<size_t>(kTornPieceBytes, sectorSize);
  for (size_t b = 0; b + 1 < bounds.size(); ++b) {
    const size_t lo = bounds[b], hi = bounds[b + 1];
    replay.AdvanceTo(lo);
    std::vector<Piece> pieces;
    for (size_t w = lo; w < hi; ++w)
      for (size_t from = 0; from < writes[w].data.size(); from += pieceBytes)
        pieces.push_back({w, from, std::min(pieceBytes, writes[w].data.size() - from)});
    const std::string where = "between flushes after writes " + std::to_string(lo) + " and " + std::to_string(hi);
    std::set<size_t> seen;
    auto check = [&](const std::vector<Piece>& chosen, const std::string& which) {
      if (auto outcome = replay.CheckPieces(where + ", " + which, chosen, pieces, seen)) {
        ++summary.tried;
        summary.survived += outcome->survived;
        summary.recoverable += outcome->recoverable;
        summary.converged += outcome->converged;
        summary.outcomes.push_back(std::move(*outcome));
      }
    };
    const auto describe = [&](const std::vector<Piece>& chosen) {
      std::string text = std::to_string(chosen.size()) + " of " + std::to_string(pieces.size()) + " pieces:";
      for (const Piece& p : chosen) text += " " + std::to_string(p.write + 1) + "@" + std::to_string(p.from);
      return text;
    };
    // None of them, and all in the order issued, are the cuts after writes
    // lo and hi.
    replay.CheckPieces(where, {}, pieces, seen, true);
    replay.CheckPieces(where, pieces, pieces, seen, true);
    if (pieces.size() <= kExhaustivePieces) {
      for (uint32_t mask = 1; mask < (1u << pieces.size()); ++mask) {
        std::vector<Piece> chosen;
        for (size_t i = 0; i < pieces.size(); ++i)
          if (mask & (1u << i)) chosen.push_back(pieces[i]);
        // Every order where pieces overlap; the states alike are checked once.
        std::vector<size_t> order(chosen.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        const bool overlapping = AnyOverlap(writes, chosen);
        do {
          std::vector<Piece> ordered;
          for (size_t i : order) ordered.push_back(chosen[i]);
          check(ordered, describe(ordered));
        } while (overlapping && std::next_permutation(order.begin(), order.end()));
      }
      continue;
    }
    std::mt19937_64 random(kCrashSeed + lo);
    for (int n = 0; n < kSampledStates; ++n) {
      std::vector<Piece> chosen;
      for (const Piece& p : pieces)
        if (random() & 1) chosen.push_back(p);
      std::shuffle(chosen.begin(), chosen.end(), random);
      check(chosen, "sample " + std::to_string(n) + " (" + describe(chosen).substr(0, 40) + "...)");
    }
  }
  return summary;
}

}  // namespace quillet::test
