// The room a tidy and an undo give back, on real parts: a sparse raw image
// laid out by sgdisk, with data written into its partitions only, takes no
// more room after the run than before, the places the run vacated read
// zeros and every partition holds its bytes; a block device (a loop device
// over the same kind of image) keeps the old bytes where they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iostream>
#include <string>
#include <vector>

#include "case_needs.h"
#include "cli_cases.h"
#include "disk_image.h"
#include "json_text.h"
#include "temp_folder.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

using nlohmann::json;

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

// Storage the file takes, as the file system counts it.
uint64_t AllocatedBytes(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return uint64_t(st.st_blocks) * 512;
}

// Data, then an ESP the tidy moves to 1 MiB and an OEM partition it moves
// to the end, laid out by sgdisk on a sparse file of 256 MiB; random bytes
// in every partition, nothing written outside them.
void LayOut(const std::string& path) {
  ASSERT_EQ(Shell("sgdisk -n 1:16M:+30M -t 1:0700 -c 1:data -n 2:46M:+10M -t 2:ef00 -c 2:esp"
                  " -n 3:56M:+20M -t 3:2700 -c 3:recovery " +
                  path + " >/dev/null"),
            0);
  for (const auto& [startMiB, sizeMiB] : {std::pair{16, 30}, {46, 10}, {56, 20}})
    ASSERT_EQ(Shell("head -c " + std::to_string(sizeMiB << 20) + " /dev/urandom | dd of=" + path +
                    " bs=1M seek=" + std::to_string(startMiB) + " conv=notrunc status=none"),
              0);
}

bool AllZero(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes)
    if (b != 0) return false;
  return true;
}

// How much room the image took before and after a run, for the log.
void Tell(const char* run, uint64_t before, uint64_t after) {
  std::cout << "[room] " << run << ": " << before << " bytes allocated before, " << after << " after\n";
}

// The tables and the protective MBR may take a few blocks the sparse file
// had not allocated before.
constexpr uint64_t kTableSlack = 64 * 1024;

// Writes and copies tens of MiB three times over: a slow case.
using RoomGivenBackOnBigImage = ::testing::Test;

TEST_F(RoomGivenBackOnBigImage, ASparseImageTakesNoMoreRoomAfterATidyAndItsUndo) {
  DiskImage img(256ull << 20);
  LayOut(img.Path());
  const PartitionBytes before = SnapshotPartitions(img);
  const std::vector<uint8_t> espBytes = img.ReadSectors(46 * u, 10 * u);
  const uint64_t allocatedBefore = AllocatedBytes(img.Path());

  const CommandResult planRun = Cli({"plan", "--json", "--margin", "1", img.Path()});
  ASSERT_EQ(planRun.exitCode, 0) << planRun.err;
  const json plan = ParsedJson(planRun.out);
  ASSERT_EQ(plan["moves"].size(), 2u) << plan;
  // The old places of both moves; the ESP's new place at 1 MiB overlaps nothing.
  EXPECT_EQ(plan["discard"], json::parse(R"([{"first": 94208, "last": 155647, "sectors": 61440}])")) << plan;
  const CommandResult shown = Cli({"plan", "--margin", "1", img.Path()});
  EXPECT_NE(shown.out.find("LBA 94208-155647（計 61440 セクタ、30 MiB）"), std::string::npos) << shown.out;

  TempFolder folder;
  const std::string saved = folder.Path() + "/table.gpt";
  const CommandResult tidy = Cli({"tidy", "--yes", "--margin", "1", "--backup", saved, img.Path()});
  ASSERT_EQ(tidy.exitCode, 0) << tidy.err;
  const uint64_t allocatedAfterTidy = AllocatedBytes(img.Path());
  Tell("tidy", allocatedBefore, allocatedAfterTidy);
  EXPECT_LE(allocatedAfterTidy, allocatedBefore + kTableSlack);
  ExpectPartitionsIntact(img, before);
  for (const json& r : plan["discard"]) {
    const uint64_t first = r["first"], last = r["last"];
    EXPECT_TRUE(AllZero(img.ReadSectors(first, last - first + 1))) << "LBA " << first << "-" << last;
  }

  // The undo moves both back and gives the places of the tidy's back in turn.
  const CommandResult undo = Cli({"undo", "--yes", saved, img.Path()});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  const uint64_t allocatedAfterUndo = AllocatedBytes(img.Path());
  Tell("undo", allocatedBefore, allocatedAfterUndo);
  EXPECT_LE(allocatedAfterUndo, allocatedBefore + kTableSlack);
  ExpectPartitionsIntact(img, before);
  EXPECT_TRUE(img.ReadSectors(46 * u, 10 * u) == espBytes);
  for (const json& m : plan["moves"]) {
    const uint64_t to = m["to"], toLast = m["toLast"];
    EXPECT_TRUE(AllZero(img.ReadSectors(to, toLast - to + 1))) << "the tidy's place of slot " << m["slot"];
  }
  EXPECT_EQ(Shell("sgdisk -v " + img.Path() + " | grep -q 'No problems found'"), 0);
}

// A block device's free sectors are never discarded: the plan names none,
// and the old places still hold the old bytes.
using RoomKeptOnLoopDevice = OnLoopDevice;

TEST_F(RoomKeptOnLoopDevice, TheOldPlacesKeepTheirBytes) {
  DiskImage img(256ull << 20);
  LayOut(img.Path());
  const PartitionBytes before = SnapshotPartitions(img);
  const std::vector<uint8_t> espBytes = img.ReadSectors(46 * u, 10 * u);
  LoopDevice loop(img.Path());

  const CommandResult planRun = Cli({"plan", "--json", "--margin", "1", loop.Path()});
  ASSERT_EQ(planRun.exitCode, 0) << planRun.err;
  const json plan = ParsedJson(planRun.out);
  ASSERT_EQ(plan["moves"].size(), 2u) << plan;
  EXPECT_EQ(plan["discard"], json::array());
  EXPECT_EQ(Cli({"plan", "--margin", "1", loop.Path()}).out.find("イメージファイル"), std::string::npos);

  TempFolder folder;
  const CommandResult tidy =
      Cli({"tidy", "--yes", "--margin", "1", "--backup", folder.Path() + "/table.gpt", loop.Path()});
  ASSERT_EQ(tidy.exitCode, 0) << tidy.err;
  ExpectPartitionsIntact(img, before);
  EXPECT_TRUE(img.ReadSectors(46 * u, 10 * u) == espBytes) << "the ESP's old place was given back";
}

}  // namespace
}  // namespace quillet::test
