// An interrupt or termination request that arrives while a tidy writes waits
// until the tidy has ended, then takes effect: the drive is never left half
// rewritten by Ctrl+C, a closed terminal or a shutdown's SIGTERM.
#include "tidy/held_signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "disk_image.h"
#include "res/messages.h"
#include "test_dialog.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;

void MakeImage(DiskImage& img) {
  img.WriteGpt(
      {{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 12 * u, 17 * u + 6, "esp"}, {kOem, 18 * u, 19 * u + 99, "oem"}});
  img.FillPattern(8 * u, 12 * u, 5);
}

// In a child process: the tidy, with `signal` arriving during write `nth`.
void TidyReceiving(const std::string& path, int signal, int nth, bool failLater) {
  TestDialog d({path});
  d.core.OnInitDialog();
  d.faulty.Arm({DriveCall::Write, nth, DriveFault::Kind::Signal, signal});
  if (failLater) d.faulty.ArmAlso({DriveCall::Write, nth + 1, DriveFault::Kind::Fail, EIO});
  d.ui.SetControlText(kIdMarginList, "0");
  d.core.OnTidy();
  // Reached only when the signal was lost.
  std::exit(d.ui.Texts().back() == text::kTidyDone ? 0 : 1);
}

TEST(HeldSignals, ArriveDuringTheMovesAndActOnceTheTidyHasEnded) {
  // The child must be a fork that works on this very image, not a fresh run
  // of the test that would make an image of its own.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    int signal;
    int nth;          // the write during which it arrives
    bool failLater;   // the next write fails
    bool tableIsNew;  // what the primary GPT describes afterwards
  };
  const Case cases[] = {
      {"SIGTERM during the first move", SIGTERM, 1, false, true},
      {"SIGINT during the primary GPT write", SIGINT, 5, false, true},
      {"SIGHUP, then a failed write", SIGHUP, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskImage img(40ull << 20);
    MakeImage(img);
    const PartitionBytes before = SnapshotPartitions(img);
    const std::vector<Extent> extentsBefore = TableExtents(img);
    EXPECT_EXIT(TidyReceiving(img.Path(), c.signal, c.nth, c.failLater), ::testing::KilledBySignal(c.signal), "");
    ExpectPartitionsIntact(img, before);
    const TableOnDisk table = ReadTable(img);
    EXPECT_TRUE(table.primaryValid);
    EXPECT_EQ(TableExtents(img) != extentsBefore, c.tableIsNew);
    if (c.tableIsNew) {
      EXPECT_TRUE(table.backupValid);
    }
  }
}

// Outside a tidy the handling the process had comes back.
TEST(HeldSignals, PreviousHandlingReturns) {
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  { HeldSignals held; }
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(HeldSignals::Noted(), 0);
}

}  // namespace
}  // namespace quillet::test
