// Two writers at once, as users start them: a real quillet-cli tidy held
// inside its run by strace while a second one starts on the same bytes, by
// the image file or a loop device over it; and a tidy that waits out a
// shared lock held for a moment, as udev holds one while it probes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "child_process.h"
#include "disk_image.h"
#include "loop_device.h"
#include "run_command.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether nobody holds a lock on `path` (tried from a file of our own).
bool FreeToLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) ::close(fd);
  return free;
}

std::vector<std::string> TidyArgs(const std::string& path) {
  return {QUILLET_CLI, "tidy", "--no-backup", "--margin", "1", "--yes", path};
}

std::string WhyNot() {
  if (std::string why = LoopDevice::WhyUnavailable(); !why.empty()) return why;
  if (Shell("command -v strace >/dev/null && command -v flock >/dev/null") != 0) return "needs strace and flock";
  return {};
}

// The image as a tidy that ran alone leaves it, on the image or on a loop
// device over it: only the image file gets the places vacated back.
std::vector<uint8_t> TidiedAlone(bool onLoopDevice) {
  DiskImage ref(128ull << 20);
  WriteFrontAndTailLayout(ref);
  std::optional<LoopDevice> loop;
  if (onLoopDevice) loop.emplace(ref.Path());
  const CommandResult r = RunCommand(TidyArgs(loop ? loop->Path() : ref.Path()));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ref.ReadSectors(0, ref.TotalSectors());
}

// Waits until someone holds a lock on `path`; false when `holder` ended first.
// The tidy also takes the lock for a moment before its question: only a lock
// still held half a second later is the run's, held at the delayed flush.
bool HeldBy(ChildProcess& holder, const std::string& path) {
  while (!holder.Ended()) {
    while (FreeToLock(path) && !holder.Ended()) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    if (!FreeToLock(path)) return !holder.Ended();
  }
  return false;
}

// The image of one case, with what its partitions held before the tidy.
struct CaseImage {
  CaseImage() {
    WriteFrontAndTailLayout(img);
    before = SnapshotPartitions(img);
  }
  // Every partition holds its bytes at its new place, and the image is byte
  // for byte what one tidy alone makes of it.
  void ExpectTidiedOnce(const std::vector<uint8_t>& tidiedAlone) const {
    ExpectPartitionsIntact(img, before);
    EXPECT_TRUE(img.ReadSectors(0, img.TotalSectors()) == tidiedAlone);
  }
  DiskImage img{128ull << 20};
  PartitionBytes before;
};

// An image file and two loop devices over it.
enum Name { Image, LoopA, LoopB };
struct TwoNames {
  const char* label;
  Name first;
  Name second;
};
// Names the case in ctest's listing, not its bytes.
void PrintTo(const TwoNames& k, std::ostream* os) { *os << k.label; }

const TwoNames kTwoNames[] = {
    {"ImageThenImage", Image, Image},
    {"ImageThenALoopDeviceOverIt", Image, LoopA},
    {"ALoopDeviceThenTheImageUnderIt", LoopA, Image},
    {"ALoopDeviceThenASecondOneOverTheSameImage", LoopA, LoopB},
};

constexpr const char* kRefusal = "Error: ほかのプログラムがドライブを使用中のため整理できません。\n";

// One test per pair of names: each waits 10 s on its first run, and ctest
// runs them side by side.
class SecondTidy : public ::testing::TestWithParam<TwoNames> {};

TEST_P(SecondTidy, OnTheSameBytesIsRefused) {
  if (const std::string why = WhyNot(); !why.empty()) GTEST_SKIP() << why;
  const TwoNames& k = GetParam();
  const std::vector<uint8_t> expected = TidiedAlone(k.first != Image);
  CaseImage c;
  const DiskImage& img = c.img;
  LoopDevice a(img.Path()), b(img.Path());
  const std::string paths[] = {img.Path(), a.Path(), b.Path()};

  // The first run sleeps 10 s on entry to its first flush, after the moved
  // data is written and before the table is: well inside its run, and
  // longer than the second one waits for the lock.
  TempFile firstErr;
  ChildStreams streams;
  streams.err = firstErr.path;
  // LeakSanitizer cannot work under ptrace; a sanitized build's other checks stay on.
  ChildProcess first({"strace", "-f", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null", "-e",
                      "inject=fdatasync:delay_enter=10000000:when=1", QUILLET_CLI, "tidy", "--no-backup", "--margin",
                      "1", "--yes", paths[k.first]},
                     streams);
  ASSERT_TRUE(HeldBy(first, img.Path())) << firstErr.Contents();

  const CommandResult second = RunCommand(TidyArgs(paths[k.second]));
  EXPECT_EQ(second.exitCode, 1) << second.err;
  const size_t at = second.err.find(kRefusal);
  ASSERT_NE(at, std::string::npos) << second.err;
  // The second line names one of the names the first run holds.
  const std::string rest = second.err.substr(at + std::strlen(kRefusal));
  const std::string locked = rest.substr(0, rest.find('\n'));
  std::set<std::string> names;
  for (const std::string& p : paths) names.insert(fs::weakly_canonical(p).string());
  EXPECT_EQ(names.count(fs::weakly_canonical(locked).string()), 1u) << locked;
  EXPECT_EQ(rest, locked + "\n") << "nothing after the refusal";
  EXPECT_FALSE(first.Ended()) << "the second run ended after the first: it did not refuse while the first ran";

  const int status = first.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << firstErr.Contents();
  EXPECT_NE(firstErr.Contents().find("完了: 整理終了"), std::string::npos) << firstErr.Contents();
  c.ExpectTidiedOnce(expected);  // the second run wrote nothing
}

INSTANTIATE_TEST_SUITE_P(CliLock, SecondTidy, ::testing::ValuesIn(kTwoNames),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CliLock, WaitsOutAMomentaryLockAndTidies) {
  if (const std::string why = WhyNot(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<uint8_t> tidiedAlone[] = {TidiedAlone(false), TidiedAlone(true)};
  // The holder of the shared lock, then the name tidied.
  const TwoNames cases[] = {
      {"udev on the loop device, tidy on it", LoopA, LoopA},
      {"udev on the loop device, tidy on the image", LoopA, Image},
      {"shared lock on the image, tidy on the loop device", Image, LoopA},
  };
  for (const TwoNames& k : cases) {
    SCOPED_TRACE(k.label);
    CaseImage c;
    const DiskImage& img = c.img;
    LoopDevice loop(img.Path());
    const std::string paths[] = {img.Path(), loop.Path()};
    const std::string held = paths[k.first];
    ChildProcess flock({"flock", "--shared", held, "sleep", "1"}, ChildStreams{});
    ASSERT_TRUE(HeldBy(flock, held)) << "flock(1) never held " << held;

    const CommandResult r = RunCommand(TidyArgs(paths[k.second]));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("完了: 整理終了"), std::string::npos) << r.err;
    // The wait is told as it begins, with the name it waits for.
    EXPECT_NE(r.err.find("ほかのプログラムがドライブを使用中です。最大5秒待ちます…\n" + held + "\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(flock.Wait(), 0);
    c.ExpectTidiedOnce(tidiedAlone[k.second != Image]);
  }
}

}  // namespace
}  // namespace quillet::test
