// The verified sector copy: chunking and runs whose destination overlaps
// their source on an image in memory, positions beyond 4 GiB on a real file.
#include "write/copy_sector_range.h"

#include <gtest/gtest.h>

#include <vector>

#include "disk_image.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

// An image with only sector 0 blank: the load fails softly and leaves the
// sector size and chunk values set, which is all the copy needs.
struct CopyBench {
  CopyBench(uint64_t bytes, uint32_t sectorSize, Backing backing = Backing::Memory)
      : img(bytes, sectorSize, backing), d(img) {
    d.core.OnInitDialog();
    drive = d.faulty.Open(img.Path(), OpenMode::ReadWrite);
    d.faulty.ClearLog();
  }
  // Sizes of the transfers of one kind, in sectors, in order.
  std::vector<uint64_t> Transfers(DriveCall call) const {
    std::vector<uint64_t> sizes;
    for (const auto& r : d.faulty.Log())
      if (r.call == call) sizes.push_back(r.bytes / img.SectorSize());
    return sizes;
  }
  DiskImage img;
  TestDialog d;
  std::unique_ptr<Drive> drive;
  TransferBuffers buffers;
};

TEST(CopySectorRange, ChunksOfTwoMebibytesAndTheRemainder) {
  struct Case {
    uint32_t sectorSize;
    uint32_t count;
    std::vector<uint64_t> chunks;
  };
  for (const Case& c : {Case{512, 10000, {4096, 4096, 1808}}, Case{4096, 1000, {512, 488}}, Case{512, 7, {7}}}) {
    SCOPED_TRACE(c.sectorSize);
    CopyBench b(16ull << 20, c.sectorSize);
    b.img.FillPattern(0, c.count, 7);
    const auto source = b.img.ReadSectors(0, c.count);
    const uint64_t destination = b.img.TotalSectors() - c.count;
    ASSERT_TRUE(CopySectorRange(CopyUnitsOf(b.d.state()), b.buffers, *b.drive, 0, destination, c.count));
    EXPECT_TRUE(b.img.ReadSectors(destination, c.count) == source);
    EXPECT_EQ(b.Transfers(DriveCall::Write), c.chunks);
    std::vector<uint64_t> reads = c.chunks;  // copy pass, then source and destination of each chunk
    for (uint64_t chunk : c.chunks) reads.insert(reads.end(), {chunk, chunk});
    EXPECT_EQ(b.Transfers(DriveCall::Read), reads);
    EXPECT_TRUE(b.d.ui.messages.empty());
  }
}

TEST(CopySectorRange, CountZeroTouchesNothing) {
  CopyBench b(1 << 20, 512);
  EXPECT_TRUE(CopySectorRange(CopyUnitsOf(b.d.state()), b.buffers, *b.drive, 0, 100, 0));
  EXPECT_TRUE(b.d.faulty.Log().empty());
}

TEST(CopySectorRange, PositionsBeyondFourGibibytesAreExact) {
  CopyBench b((4ull << 30) + (4 << 20), 512, Backing::File);
  const uint64_t source = 8388608 - 3000;  // crosses byte 2^32 within the first chunk
  b.img.FillPattern(source, 5000, 9);
  const auto data = b.img.ReadSectors(source, 5000);
  ASSERT_TRUE(CopySectorRange(CopyUnitsOf(b.d.state()), b.buffers, *b.drive, source, 2048, 5000));
  EXPECT_TRUE(b.img.ReadSectors(2048, 5000) == data);
  ASSERT_TRUE(CopySectorRange(CopyUnitsOf(b.d.state()), b.buffers, *b.drive, 2048, 8388608 + 2048, 5000));
  EXPECT_TRUE(b.img.ReadSectors(8388608 + 2048, 5000) == data);
  bool positioned = false;
  for (const auto& r : b.d.faulty.Log())
    positioned |= r.call == DriveCall::Position && r.offset == (8388608ull + 2048 + 4096) * 512;
  EXPECT_TRUE(positioned) << "the second chunk's destination, past 2^32 bytes, was positioned exactly";
}

// Overlapping runs in both directions, with shifts smaller and larger than a
// chunk and a partial last chunk: the destination ends up holding exactly what
// the source held, and nothing outside the two runs changes.
TEST(CopySectorRange, OverlappingRunsLoseNothing) {
  struct Case {
    uint64_t source;
    uint64_t destination;
    uint32_t count;
  };
  const Case cases[] = {{4096, 4097, 9000}, {4096, 4095, 9000},  {4096, 9096, 9000},
                        {9096, 4096, 9000}, {2048, 6144, 10000}, {6144, 2048, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " -> " << c.destination);
    CopyBench b(16ull << 20, 512);
    b.img.FillPattern(0, b.img.TotalSectors(), 11);
    const auto before = b.img.ReadSectors(0, b.img.TotalSectors());
    ASSERT_TRUE(CopySectorRange(CopyUnitsOf(b.d.state()), b.buffers, *b.drive, c.source, c.destination, c.count));
    EXPECT_TRUE(b.d.ui.messages.empty());
    const auto after = b.img.ReadSectors(0, b.img.TotalSectors());
    const size_t ss = 512;
    EXPECT_TRUE(std::equal(before.begin() + c.source * ss, before.begin() + (c.source + c.count) * ss,
                           after.begin() + c.destination * ss));
    const uint64_t low = std::min(c.source, c.destination), high = std::max(c.source, c.destination) + c.count;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + low * ss, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + high * ss, before.end(), after.begin() + high * ss));
  }
}

// A copy checked against the checksums of an earlier one: a chunk that
// changed since is found before it is written, on either sector size.
TEST(CopySectorRange, AChunkChangedSinceItsChecksumIsNeverWritten) {
  for (const uint32_t sectorSize : {512u, 4096u}) {
    SCOPED_TRACE(sectorSize);
    CopyBench b(32ull << 20, sectorSize);
    const uint32_t chunk = (2u << 20) / sectorSize, count = 2 * chunk + 5;
    const uint64_t stop = b.img.TotalSectors() - count, destination = 4 * chunk;
    b.img.FillPattern(0, count, 13);
    ChunkChecksums sums;
    const ChunkReference take{sums, true}, check{sums, false};
    ASSERT_TRUE(
        CopySectorRange(CopyUnitsOf(b.d.state()), b.buffers, *b.drive, 0, stop, count, nullptr, nullptr, &take));
    EXPECT_EQ(sums.Count(), 3u);
    // Another program writes one sector of the stop-over's second chunk.
    b.img.Write((stop + chunk + 1) * sectorSize, std::vector<uint8_t>(sectorSize, 0x5A));
    b.d.faulty.ClearLog();
    const Status copied = CopySectorRange(CopyUnitsOf(b.d.state()), b.buffers, *b.drive, stop, destination, count,
                                          nullptr, nullptr, &check);
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.failure().code, FailureCode::DataChanged);
    EXPECT_EQ(b.Transfers(DriveCall::Write), (std::vector<uint64_t>{chunk})) << "only the first chunk is written";
    EXPECT_TRUE(CheckSectorRange(CopyUnitsOf(b.d.state()), b.buffers, *b.drive, 0, count, sums).ok());
    EXPECT_EQ(CheckSectorRange(CopyUnitsOf(b.d.state()), b.buffers, *b.drive, stop, count, sums).failure().code,
              FailureCode::DataChanged);
  }
}

// A failed write in an overlapping run gives the copy's own message and stops.
TEST(CopySectorRange, OverlappingRunStopsAtTheFirstFailure) {
  CopyBench b(16ull << 20, 512);
  b.img.FillPattern(0, 20000, 5);
  b.d.faulty.Arm({DriveCall::Write, 2});
  const Status copied = CopySectorRange(CopyUnitsOf(b.d.state()), b.buffers, *b.drive, 4096, 5096, 10000);
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.failure().Text().rfind("パーティションの書き込みに失敗しました。\n", 0), 0u);
  EXPECT_EQ(b.d.faulty.Log().back().call, DriveCall::Write);
}

}  // namespace
}  // namespace quillet::test
