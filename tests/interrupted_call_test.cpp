// quillet-cli when system calls fail with EINTR, under strace: a write to
// the drive that is interrupted every time ends the run with its message
// and reason rather than trying for ever while interrupts are held, and a
// message interrupted on its way to the terminal still arrives whole.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "common/text.h"
#include "disk_image.h"
#include "res/messages.h"
#include "run_command.h"
#include "tidy_checks.h"
#include "traced_run.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;

bool HaveStrace() { return Shell("command -v strace >/dev/null") == 0; }

CommandResult RunInterrupted(const std::vector<std::string>& argv, const std::string& syscall, size_t when,
                             size_t every) {
  return RunCommand(UnderStrace(argv, {syscall, Fault::Eintr, when, 0, {}, every}));
}

std::vector<std::string> TidyArgv(const DiskImage& img) {
  return {QUILLET_CLI, "tidy", "--no-backup", "--margin", "0", "--yes", img.Path()};
}

void ExpectEspAtTheFront(const DiskImage& img) {
  const std::vector<Extent> extents = TableExtents(img);
  EXPECT_NE(std::find(extents.begin(), extents.end(), Extent{1, u, 6 * u + 6}), extents.end())
      << "the ESP is not at the front";
}

// The backup header's CRC broken, for a repair that rewrites it.
void BreakBackup(const DiskImage& img) { img.Write(img.LastLba() * 512 + 16, {0xde, 0xad, 0xbe, 0xef}); }

struct DriveWriteCase {
  const char* name;
  bool repair;  // else the tidy
  const char* message;
};
void PrintTo(const DriveWriteCase& c, std::ostream* out) { *out << c.name; }

class EveryDriveWriteInterrupted : public ::testing::TestWithParam<DriveWriteCase> {};

TEST_P(EveryDriveWriteInterrupted, FailsWithTheWriteMessageAndTheReason) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace";
  const DriveWriteCase& c = GetParam();
  DiskImage img(40ull << 20);
  WriteFrontAndTailLayout(img);
  if (c.repair) BreakBackup(img);
  const std::vector<Extent> extents = TableExtents(img);
  const PartitionBytes before = SnapshotPartitions(img);
  const std::vector<std::string> argv =
      c.repair ? std::vector<std::string>{QUILLET_CLI, "repair", "--yes", img.Path()} : TidyArgv(img);
  const CommandResult r = RunInterrupted(argv, "pwrite64", 1, 1);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The system's reason in the message's place for it, else on a line of its own.
  const char* reason = std::strerror(EINTR);
  const std::string message =
      std::strstr(c.message, "%s") ? Format(c.message, reason) : std::string(c.message) + "\n" + reason;
  const std::string failure = std::string(text::kCaptionError) + ": " + message + "\n";
  EXPECT_NE(r.err.find(failure), std::string::npos) << r.err;
  // Not a byte of the table went to the drive.
  EXPECT_EQ(TableExtents(img), extents);
  EXPECT_TRUE(ReadTable(img).primaryValid);
  EXPECT_EQ(ReadTable(img).backupValid, !c.repair);
  ExpectPartitionsIntact(img, before);
}

const DriveWriteCase kDriveWriteCases[] = {
    {"Tidy", false, text::kWritePartitionFailed},
    {"RepairOfTheBackup", true, text::kWriteGptEntriesFailed},
};
INSTANTIATE_TEST_SUITE_P(InterruptedCalls, EveryDriveWriteInterrupted, ::testing::ValuesIn(kDriveWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct MessageCase {
  const char* name;
  bool tidy;  // else the report, whose lines go to standard output
  size_t when, every;
};
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class InterruptedMessages : public ::testing::TestWithParam<MessageCase> {};

// Each interrupted write is made again: both outputs are those of a run that
// was never interrupted, on the same bytes.
TEST_P(InterruptedMessages, ArriveWhole) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace";
  const MessageCase& c = GetParam();
  DiskImage img(40ull << 20);
  WriteFrontAndTailLayout(img);
  const std::vector<std::string> argv =
      c.tidy ? TidyArgv(img) : std::vector<std::string>{QUILLET_CLI, "report", img.Path()};
  const std::string untouched = img.Path() + ".untouched";
  std::filesystem::copy_file(img.Path(), untouched);
  const CommandResult plain = RunCommand(argv);
  std::filesystem::rename(untouched, img.Path());
  const CommandResult interrupted = RunInterrupted(argv, "write", c.when, c.every);
  EXPECT_EQ(interrupted.exitCode, plain.exitCode);
  EXPECT_EQ(interrupted.err, plain.err);
  EXPECT_EQ(interrupted.out, plain.out);
  if (c.tidy) ExpectEspAtTheFront(img);
}

const MessageCase kMessageCases[] = {
    {"TheTidysFirstMessage", true, 1, 0},
    {"EveryOtherWriteOfTheTidy", true, 1, 2},
    {"EveryOtherWriteOfTheReport", false, 1, 2},
};
INSTANTIATE_TEST_SUITE_P(InterruptedCalls, InterruptedMessages, ::testing::ValuesIn(kMessageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Interrupted every time, the messages are lost, not waited on for ever, and
// the tidy's status stays the tidy's.
TEST(InterruptedCalls, MessagesInterruptedEveryTimeLeaveTheTidysStatus) {
  if (!HaveStrace()) GTEST_SKIP() << "needs strace";
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' runtime checks memory by writing it to a pipe of its
  // own, and makes an interrupted write again for ever.
  GTEST_SKIP() << "a sanitized program waits on its runtime's own writes";
#endif
  DiskImage img(40ull << 20);
  WriteFrontAndTailLayout(img);
  const PartitionBytes before = SnapshotPartitions(img);
  const CommandResult r = RunInterrupted(TidyArgv(img), "write", 1, 1);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  ExpectEspAtTheFront(img);
  ExpectPartitionsIntact(img, before);
}

}  // namespace
}  // namespace quillet::test
