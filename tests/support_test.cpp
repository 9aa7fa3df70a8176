// The test support itself: a process whose status cannot be had is no
// success and does not hang the test, and an image read or write that fails
// leaves no descriptor open.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include "child_process.h"
#include "disk_image.h"
#include "open_files.h"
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

}  // namespace
}  // namespace quillet::test
