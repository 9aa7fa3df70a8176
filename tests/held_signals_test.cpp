// An interrupt or termination request that arrives while a tidy writes waits
// until the tidy has ended, then takes effect: the drive is never left half
// rewritten by Ctrl+C, a closed terminal or a shutdown's SIGTERM.
#include "platform/held_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "child_process.h"
#include "disk_image.h"
#include "res/messages.h"
#include "run_command.h"
#include "temp_folder.h"
#include "terminal_run.h"
#include "test_dialog.h"
#include "tidy_checks.h"
#include "traced_run.h"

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

// A drive for the real quillet-cli: the front-and-tail layout, for the undo
// already tidied with its table saved, and a GPT header's CRC broken when
// the command is to repair that copy from the other first.
enum class Broken { Nothing, Primary, Backup };

struct CommandDrive {
  CommandDrive(bool undo, Broken broken) : img(40ull << 20), undo(undo) {
    WriteFrontAndTailLayout(img);
    if (undo) {
      const CommandResult tidied =
          RunCommand({QUILLET_CLI, "tidy", "--margin", "0", "--yes", "--backup", saved.path, img.Path()});
      EXPECT_EQ(tidied.exitCode, 0) << tidied.err;
    }
    extents = TableExtents(img);
    before = SnapshotPartitions(img);
    if (broken != Broken::Nothing)
      img.Write((broken == Broken::Primary ? 1 : img.LastLba()) * 512 + 16, {0xde, 0xad, 0xbe, 0xef});
  }
  // The tidy, the undo to the saved table or `repair`, with `options`.
  std::vector<std::string> Command(std::vector<std::string> options = {}, bool repair = false) const {
    std::vector<std::string> argv{QUILLET_CLI};
    if (repair)
      argv.push_back("repair");
    else if (undo)
      argv.push_back("undo");
    else
      argv.insert(argv.end(), {"tidy", "--no-backup", "--margin", "0"});
    argv.insert(argv.end(), options.begin(), options.end());
    if (undo && !repair) argv.push_back(saved.path);
    argv.push_back(img.Path());
    return argv;
  }
  // Nothing moved: every partition where it was before the command, with
  // its bytes, under a valid primary and backup.
  void ExpectNothingMoved() const {
    const TableOnDisk table = ReadTable(img);
    EXPECT_TRUE(table.primaryValid);
    EXPECT_TRUE(table.backupValid);
    EXPECT_EQ(TableExtents(img), extents);
    ExpectPartitionsIntact(img, before);
  }

  DiskImage img;
  bool undo;
  TempFile saved;
  std::vector<Extent> extents;
  PartitionBytes before;
};

struct ConfirmationCase {
  const char* name;
  bool undo;
  Broken broken;  // Primary: the command rebuilds it first, after a question of its own
};
void PrintTo(const ConfirmationCase& c, std::ostream* out) { *out << c.name; }

class SigtermAtTheConfirmation : public ::testing::TestWithParam<ConfirmationCase> {};

// A SIGTERM while the user is asked to confirm ends the program, as before
// any write, also when the command has rebuilt the primary first (holding
// interrupts for that step): nothing is moved, and the rebuild was told.
TEST_P(SigtermAtTheConfirmation, EndsTheProgramAndMovesNothing) {
  if (const std::string why = TerminalRun::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const ConfirmationCase& c = GetParam();
  const CommandDrive drive(c.undo, c.broken);
  TerminalRun run(drive.Command());
  if (c.broken == Broken::Primary) {
    ASSERT_TRUE(run.WaitFor(text::kAskRebuildPrimary)) << run.Shown();
    run.Type("y\n");
  }
  ASSERT_TRUE(run.WaitFor(c.undo ? text::kConfirmUndo : text::kConfirmTidy)) << run.Shown();
  run.Process().Signal(SIGTERM);
  run.Type("y\n");  // an answer that would go on, were the signal lost
  const int status = run.Process().Wait();
  run.ReadToTheEnd();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status << "\n" << run.Shown();
  EXPECT_EQ(run.Shown().find(text::kPrimaryRebuilt) != std::string::npos, c.broken == Broken::Primary) << run.Shown();
  drive.ExpectNothingMoved();
}

const ConfirmationCase kConfirmationCases[] = {
    {"Tidy", false, Broken::Nothing},
    {"TidyAfterThePrimaryIsRebuilt", false, Broken::Primary},
    {"Undo", true, Broken::Nothing},
    {"UndoAfterThePrimaryIsRebuilt", true, Broken::Primary},
};
INSTANTIATE_TEST_SUITE_P(HeldSignals, SigtermAtTheConfirmation, ::testing::ValuesIn(kConfirmationCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RepairCase {
  const char* name;
  bool undo;
  bool repair;  // `repair`; else the tidy or the undo, which rebuild a broken primary first
  Broken broken;
  const char* told;  // the line that says the copy was written
};
void PrintTo(const RepairCase& c, std::ostream* out) { *out << c.name; }

class SigtermDuringARepair : public ::testing::TestWithParam<RepairCase> {};

// A SIGTERM at the first write of a repair, or of the rebuild a tidy or an
// undo begins with, waits until the copy is whole and the user told; then it
// ends the program, before anything moves.
TEST_P(SigtermDuringARepair, LetsTheCopyBeWrittenWholeThenEndsTheProgram) {
  if (Shell("command -v strace >/dev/null") != 0) GTEST_SKIP() << "needs strace";
  const RepairCase& c = GetParam();
  const CommandDrive drive(c.undo, c.broken);
  const TempFile err;
  ChildProcess run(UnderStrace(drive.Command({"--yes"}, c.repair), {"pwrite64", Fault::Sigterm, 1, 0, {}, 0}),
                   {"/dev/null", "/dev/null", err.path, {}});
  const int status = run.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status << "\n" << err.Contents();
  EXPECT_NE(err.Contents().find(c.told), std::string::npos) << err.Contents();
  drive.ExpectNothingMoved();
}

const RepairCase kRepairCases[] = {
    {"RepairOfThePrimary", false, true, Broken::Primary, text::kPrimaryRebuilt},
    {"RepairOfTheBackup", false, true, Broken::Backup, text::kBackupRewritten},
    {"TidyRebuildingThePrimaryFirst", false, false, Broken::Primary, text::kPrimaryRebuilt},
    {"UndoRebuildingThePrimaryFirst", true, false, Broken::Primary, text::kPrimaryRebuilt},
};
INSTANTIATE_TEST_SUITE_P(HeldSignals, SigtermDuringARepair, ::testing::ValuesIn(kRepairCases),
                         [](const auto& info) { return std::string(info.param.name); });
volatile sig_atomic_t received = 0;
extern "C" void CountSignal(int) { received = received + 1; }

// The steps of one command share one holder: whichever lets go first, the
// handling the process had comes back with the last, and a signal noted
// meanwhile reaches it once, then.
TEST(HeldSignals, StepsShareOneHolderAndTheLastToGoGivesTheHandlingBack) {
  for (const bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "the first step goes first" : "the second step goes first");
    struct sigaction counting {};
    counting.sa_handler = CountSignal;
    sigemptyset(&counting.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGTERM, &counting, &before), 0);
    received = 0;
    std::shared_ptr<HeldSignals> first = HeldSignals::Hold();
    std::shared_ptr<HeldSignals> second = HeldSignals::Hold();
    EXPECT_EQ(first, second);
    std::raise(SIGTERM);
    EXPECT_EQ(HeldSignals::Noted(), SIGTERM);
    (firstGoesFirst ? first : second).reset();
    EXPECT_EQ(received, 0) << "let go while a step still holds";
    EXPECT_EQ(HeldSignals::Noted(), SIGTERM);
    (firstGoesFirst ? second : first).reset();
    EXPECT_EQ(received, 1);
    EXPECT_EQ(HeldSignals::Noted(), 0);
    struct sigaction after {};
    sigaction(SIGTERM, &before, &after);
    EXPECT_EQ(after.sa_handler, &CountSignal);
  }
}

// A signal a run took as its request to stop is not raised again when the
// holder goes: the run's own status tells the end. Each signal after it only
// prints that the run is already stopping.
TEST(HeldSignals, ASignalTakenAsAStopIsNotRaisedAgainAndTheNextOnesAreTold) {
  struct sigaction counting {};
  counting.sa_handler = CountSignal;
  sigemptyset(&counting.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGINT, &counting, &before), 0);
  received = 0;
  std::shared_ptr<HeldSignals> held = HeldSignals::Hold();
  EXPECT_FALSE(HeldSignals::TakeAsStop());
  std::raise(SIGINT);
  EXPECT_TRUE(HeldSignals::TakeAsStop());
  EXPECT_EQ(HeldSignals::Noted(), 0);
  ::testing::internal::CaptureStderr();
  std::raise(SIGINT);
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, std::string("\n") + text::kAlreadyStopping + "\n");
  EXPECT_TRUE(HeldSignals::TakeAsStop());
  held.reset();
  EXPECT_EQ(received, 0);
  EXPECT_FALSE(HeldSignals::TakeAsStop());
  struct sigaction after {};
  sigaction(SIGINT, &before, &after);
  EXPECT_EQ(after.sa_handler, &CountSignal);
}

}  // namespace
}  // namespace quillet::test
