// The test support itself: a process whose status cannot be had is no
// success and does not hang the test, an image read or write that fails
// leaves no descriptor open, and the power-cut replay's crash states hold
// the torn tables firmware would meet, the same ones at every run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include "child_process.h"
#include "disk_image.h"
#include "open_files.h"
#include "power_cut.h"
#include "run_command.h"

namespace quillet::test {
namespace {

TEST(RunCommand, CapturesBothOutputsTheInputAndTheExitStatus) {
  const CommandResult r = RunCommand({"sh", "-c", "cat; echo err >&2; exit 3"}, "in\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "in\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_EQ(RunCommand({"sh", "-c", "kill -9 $$"}).exitCode, -1);
  EXPECT_EQ(RunCommand({"/nonexistent/program"}).exitCode, -1);
  EXPECT_EQ(Shell("exit 4"), 4);
  EXPECT_EQ(Shell("kill -9 $$"), -1);
  EXPECT_EQ(ShellOutput("echo out; echo err >&2"), "out\n");
}

// With SIGCHLD ignored the kernel reaps children itself and waitpid fails
// with ECHILD: the status is lost, which must neither read as exit status 0
// nor leave a waiter spinning.
class ChildrenReapedElsewhere : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = ::signal(SIGCHLD, SIG_IGN);
    ::alarm(60);  // a spinning wait ends the test program instead of the ctest timeout
  }
  void TearDown() override {
    ::alarm(0);
    ::signal(SIGCHLD, previous_);
  }

 private:
  sighandler_t previous_ = SIG_DFL;
};

TEST_F(ChildrenReapedElsewhere, ALostStatusIsNoSuccess) {
  EXPECT_EQ(RunCommand({"true"}).exitCode, -1);
  EXPECT_EQ(Shell("exit 0"), -1);
}

TEST_F(ChildrenReapedElsewhere, AWaiterSeesTheEndAndWaitThrows) {
  ChildProcess child({"true"}, {});
  while (!child.Ended()) ::usleep(1000);
  EXPECT_THROW(child.Wait(), std::runtime_error);
}

TEST(DiskImage, AFailedReadOrWriteLeavesNoDescriptorOpen) {
  DiskImage img(1 << 20);
  const size_t open = OpenFileCount();
  EXPECT_THROW(img.Read((1 << 20) - 256, 512), std::runtime_error);                       // past the end
  EXPECT_THROW(img.Write(1ull << 62, std::vector<uint8_t>(512, 1)), std::runtime_error);  // past the largest file
  EXPECT_EQ(OpenFileCount(), open);
}

// An image of `mib` MiB in memory with one partition, 1-2 MiB, named
// `name` and filled with a pattern.
std::unique_ptr<DiskImage> OnePartition(uint64_t mib, const std::string& name) {
  auto img = std::make_unique<DiskImage>(mib << 20, 512, Backing::Memory);
  img->WriteGpt({{kBasicData, 2048, 4095, name}});
  img->FillPattern(2048, 2048, 7);
  return img;
}

// A new primary GPT written as header and array with no flush between: of
// its five pieces only the header and the array's first piece (the entry
// renamed) differ, so two torn states remain, and in each the primary
// fails; firmware then has the copy at the last LBA or nothing.
TEST(CrashStates, APrimaryTornBetweenHeaderAndArrayLeavesOnlyTheCopyAtTheLastLba) {
  for (const bool copyAtLastLba : {true, false}) {
    const std::unique_ptr<DiskImage> img = OnePartition(4, "before");
    if (!copyAtLastLba) img->Write((img->LastLba() - 32) * 512, std::vector<uint8_t>(33 * 512, 0));
    const std::unique_ptr<DiskImage> renamed = OnePartition(4, "after");
    const std::vector<RecordedWrite> writes{{512, renamed->Read(512, 512)}, {1024, renamed->Read(1024, 16384)}};
    const CutSummary s = SimulateCrashStates(img->Read(0, 4 << 20), writes, {}, 512);
    EXPECT_EQ(s.tried, 2) << copyAtLastLba;
    EXPECT_EQ(s.survived, copyAtLastLba ? 2 : 0);
    for (const CutOutcome& o : s.outcomes) EXPECT_EQ(o.why, copyAtLastLba ? "" : "no valid GPT") << o.where;
  }
}

// A flush between header and array makes the header durable: no state of
// the array's pieces alone is new then.
TEST(CrashStates, WritesBeforeAFlushAreOnTheMedium) {
  const std::unique_ptr<DiskImage> img = OnePartition(4, "before");
  const std::unique_ptr<DiskImage> renamed = OnePartition(4, "after");
  const std::vector<RecordedWrite> writes{{1024, renamed->Read(1024, 16384)}, {512, renamed->Read(512, 512)}};
  EXPECT_EQ(SimulateCrashStates(img->Read(0, 4 << 20), writes, {1}, 512).tried, 0);
}

// A 2 MiB write into free room: 512 pieces, too many to enumerate, so a
// bounded sample, alike from run to run, and every state holds the data.
TEST(CrashStates, ALargeWriteIsSampledTheSameWayEveryRun) {
  const std::unique_ptr<DiskImage> img = OnePartition(8, "data");
  const std::unique_ptr<DiskImage> pattern = OnePartition(8, "data");
  pattern->FillPattern(8192, 4096, 9);
  const std::vector<uint8_t> original = img->Read(0, 8 << 20);
  const std::vector<RecordedWrite> writes{{4 << 20, pattern->Read(4 << 20, 2 << 20)}};
  const CutSummary first = SimulateCrashStates(original, writes, {}, 512);
  const CutSummary second = SimulateCrashStates(original, writes, {}, 512);
  EXPECT_GT(first.tried, kSampledStates / 2);
  EXPECT_LE(first.tried, kSampledStates);
  EXPECT_EQ(first.survived, first.tried);
  ASSERT_EQ(second.tried, first.tried);
  for (int i = 0; i < first.tried; ++i) EXPECT_EQ(second.outcomes[i].where, first.outcomes[i].where);
}

}  // namespace
}  // namespace quillet::test
