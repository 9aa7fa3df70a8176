// An interrupt or termination request that arrives while a tidy writes waits
// until the tidy has ended, then takes effect: the drive is never left half
// rewritten by Ctrl+C, a closed terminal or a shutdown's SIGTERM.
#include "platform/held_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "disk_image.h"
#include "res/messages.h"
#include "temp_folder.h"
#include "test_dialog.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;

struct SignalCase {
  const char* name;
  int signal;
  DriveArea area;   // it arrives during the first write there
  bool failLater;   // the next write fails
  bool tableIsNew;  // what the primary GPT describes afterwards
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

// In a child process: the tidy, with the signal arriving during a write.
// The signal ends the process without its destructors, so the dialog's own
// folder goes inside `scratch`, which the parent removes.
void TidyReceiving(const std::string& path, const SignalCase& c, const std::string& scratch) {
  ::setenv("TMPDIR", scratch.c_str(), 1);
  TestDialog d({path});
  d.core.OnInitDialog();
  DriveFault signal = DriveFault::On(DriveCall::Write, c.area).As(DriveFault::Kind::Signal);
  signal.error = c.signal;
  d.faulty.Arm(signal);
  if (c.failLater)
    d.faulty.ArmAlso(DriveFault::On(DriveCall::Write, DriveArea::Whole()).After(DriveCall::Write, c.area));
  d.ui.SetControlText(kIdMarginList, "0");
  d.core.OnTidy();
  // Reached only when the signal was lost.
  std::exit(d.ui.Texts().back() == text::kTidyDone ? 0 : 1);
}

const DriveArea kEspDestination = DriveArea::Sectors(u, 6 * u + 6);
const DriveArea kPrimaryHeader = DriveArea::Sectors(1, 1);

const SignalCase kCases[] = {
    {"SigtermDuringTheFirstMove", SIGTERM, kEspDestination, false, true},
    {"SigintDuringThePrimaryGptWrite", SIGINT, kPrimaryHeader, false, true},
    {"SighupThenAFailedWrite", SIGHUP, kEspDestination, true, false},
};

class HeldSignalsDuringTidy : public ::testing::TestWithParam<SignalCase> {};

TEST_P(HeldSignalsDuringTidy, ArriveDuringTheMovesAndActOnceTheTidyHasEnded) {
  // The child must be a fork that works on this very image, not a fresh run
  // of the test that would make an image of its own.
  GTEST_FLAG_SET(death_test_style, "fast");
  const SignalCase& c = GetParam();
  DiskImage img(40ull << 20);
  WriteFrontAndTailLayout(img);
  const PartitionBytes before = SnapshotPartitions(img);
  const std::vector<Extent> extentsBefore = TableExtents(img);
  const TempFolder scratch;
  EXPECT_EXIT(TidyReceiving(img.Path(), c, scratch.Path()), ::testing::KilledBySignal(c.signal), "");
  ExpectPartitionsIntact(img, before);
  const TableOnDisk table = ReadTable(img);
  EXPECT_TRUE(table.primaryValid);
  EXPECT_EQ(TableExtents(img) != extentsBefore, c.tableIsNew);
  if (c.tableIsNew) {
    EXPECT_TRUE(table.backupValid);
  }
}

INSTANTIATE_TEST_SUITE_P(HeldSignals, HeldSignalsDuringTidy, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
