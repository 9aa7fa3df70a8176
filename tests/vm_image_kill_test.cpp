// A tidy of a qcow2 killed anywhere: the tool at any call that sends an
// NBD command, or the qemu-nbd serving the image at any write or flush it
// makes to the file. After each kill nothing of that run is left running,
// qemu-img opens the image and finds no corruption (leaked clusters are
// allowed), the disk the firmware of a virtual machine sees holds a valid
// table (the primary GPT, or else the backup at the last LBA) whose every
// partition has its bytes, and the tidy run again reaches the layout of a
// tidy never interrupted. strace makes the kills, at the K-th call of the
// calls named, for every K the uninterrupted run reaches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>

#include "child_process.h"
#include "disk_image.h"
#include "orphan_reaper.h"
#include "run_command.h"
#include "temp_folder.h"
#include "tidy_checks.h"
#include "tidy_rerun.h"
#include "traced_run.h"
#include "vm_image.h"

namespace quillet::test {
namespace {

// What the tool sends its NBD commands with (libnbd's send()).
constexpr const char* kClientSends = "sendto";
// What qemu-nbd writes, flushes and gives room back with, on the threads of
// its pool (the tool starts it with --aio=threads). Each is swept on its
// own: strace counts a when= per thread and per call, so that a sweep over
// all of them would nearly always meet a write first.
constexpr const char* kServerCalls[] = {"pwrite64,pwritev", "fdatasync", "fallocate"};
// The K tried: every one up to kEveryUpTo, then a stride that keeps the
// sweep near kMostKills.
constexpr size_t kEveryUpTo = 150;
constexpr size_t kMostKills = 250;
// How long a server the killed tool started may take to see it gone.
constexpr std::chrono::milliseconds kServerPatience(5000);

std::vector<size_t> Sweep(size_t calls) {
  std::vector<size_t> ks;
  for (size_t k = 1; k <= calls && k <= kEveryUpTo; ++k) ks.push_back(k);
  if (calls > kEveryUpTo) {
    const size_t stride = std::max<size_t>(1, (calls - kEveryUpTo) / (kMostKills - kEveryUpTo));
    for (size_t k = kEveryUpTo + stride; k <= calls; k += stride) ks.push_back(k);
  }
  return ks;
}

// strace counts a when= per thread and per call: the most calls one thread
// made of one of those traced in `traceFile` ("TID name(..."). Each server
// the tool starts is a strace of its own, its count from 0 again.
size_t MostCallsOfOneThread(const std::string& traceFile) {
  static const std::regex line(R"(^(\d+) +(\w+)\()");
  std::map<std::pair<std::string, std::string>, size_t> counts;
  std::ifstream in(traceFile);
  size_t most = 0;
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line)) most = std::max(most, ++counts[{m[1], m[2]}]);
  }
  return most;
}

// A stand-in for qemu-nbd first in PATH: the real one under strace, which
// records its writes and flushes or kills it at the K-th. -D keeps the
// server's own pid, which its socket activation checks.
class TracedServer {
 public:
  explicit TracedServer(const std::string& dir) : bin_(dir + "/bin"), real_(RealServer()) {
    ::mkdir(bin_.c_str(), 0755);
  }
  // The next runs record the server's calls `syscall` into `traceFile`
  // (appended: a run starts a server more than once), or, with `kill` not
  // 0, kill each server at that call.
  void Arm(const std::string& syscall, const std::string& traceFile, size_t kill) const {
    std::string strace =
        "exec strace -D -f -qq -A -o " + (kill ? std::string("/dev/null") : traceFile) + " -e trace=" + syscall;
    if (kill) strace += " -e inject=" + syscall + ":signal=SIGKILL:when=" + std::to_string(kill);
    std::ofstream(bin_ + "/qemu-nbd") << "#!/bin/sh\n" << strace << " " << real_ << " \"$@\"\n";
    ::chmod((bin_ + "/qemu-nbd").c_str(), 0755);
  }
  // `argv` run with the stand-in first in PATH.
  std::vector<std::string> Under(const std::vector<std::string>& argv) const {
    std::vector<std::string> env{"env", "PATH=" + bin_ + ":" + std::getenv("PATH")};
    env.insert(env.end(), argv.begin(), argv.end());
    return env;
  }

 private:
  static std::string RealServer() {
    std::string path = ShellOutput("command -v qemu-nbd");
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
  }
  std::string bin_;
  std::string real_;
};

// A copy of the qcow2 the runs start from.
struct KilledImage {
  KilledImage(const std::string& base, const std::string& dir) : path(dir + "/run.qcow2") { CopyImage(base, path); }
  ~KilledImage() { std::remove(path.c_str()); }
  std::string path;
};

// The disk firmware sees in the image: empty when a valid table stands
// where it looks and every partition it lists holds its bytes.
std::string WhyFirmwareViewBroken(const std::string& image, const PartitionBytes& before) {
  const std::unique_ptr<DiskImage> view = RawView(image, "qcow2", 512);
  const TableOnDisk table = ReadTable(*view);
  return table.entries.empty() ? "no valid GPT" : WhereNotIntact(*view, table.entries, before);
}

struct Uninterrupted {
  std::string report;
  std::vector<uint8_t> entries;
};

Uninterrupted LayoutOfImage(const TidyArgs& args, const std::string& image) {
  return {RunCli(args.cli, {"report"}, 512, image).out, ReadTable(*RawView(image, "qcow2", 512)).entries};
}

// The tidy run again on `image`: empty when it reaches `expected`, both GPT
// copies valid, every partition intact and the image sound.
std::string WhyNotConverged(const TidyArgs& args, const std::string& image, const Uninterrupted& expected,
                            const PartitionBytes& before) {
  const CommandResult rerun = RunCommand(TidyArgv(args, image));
  if (rerun.exitCode != 0 && rerun.exitCode != 3)
    return "the tidy run again ended with status " + std::to_string(rerun.exitCode) + ": " + rerun.err;
  const Uninterrupted now = LayoutOfImage(args, image);
  if (now.report != expected.report) return "another report:\n" + now.report + "instead of\n" + expected.report;
  const std::unique_ptr<DiskImage> view = RawView(image, "qcow2", 512);
  const TableOnDisk table = ReadTable(*view);
  if (!table.primaryValid || !table.backupValid) return "a GPT copy is not valid after the tidy run again";
  if (table.entries != expected.entries || table.backupEntries != expected.entries)
    return "another entry array than the uninterrupted run's";
  if (const std::string lost = WhereNotIntact(*view, table.entries, before); !lost.empty()) return lost;
  return CheckProblems(image, "qcow2", true);
}

// The grown disk of the image tests as a qcow2, what an uninterrupted tidy
// makes of it, and the reaper of what the killed runs leave.
class VmImageKill : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v qemu-nbd >/dev/null && command -v strace >/dev/null") != 0)
      GTEST_SKIP() << "qemu-nbd (qemu-utils) or strace is not installed";
    DiskImage raw(kMadeMiB << 20);
    WriteMadeLayout(raw);
    base_ = dir_.Path() + "/base.qcow2";
    GrowIntoImage(raw, FormatNamed("qcow2"), base_);
    before_ = SnapshotPartitions(raw);
    args_ = {QUILLET_CLI, "0"};
    const KilledImage img(base_, dir_.Path());
    const CommandResult r = RunCommand(TidyArgv(args_, img.path));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    uninterrupted_ = LayoutOfImage(args_, img.path);
    ASSERT_EQ(WhyFirmwareViewBroken(img.path, before_), "");
  }
  // The checks after a killed run; what failed, one line each.
  void ExpectRecovers(const std::string& image, const std::string& where) {
    const std::vector<std::string> left = reaper_.LeftRunning(kServerPatience);
    EXPECT_TRUE(left.empty()) << where << ": left running: " << ::testing::PrintToString(left);
    EXPECT_EQ(CheckProblems(image, "qcow2", true), "") << where;
    const std::string lost = WhyFirmwareViewBroken(image, before_);
    EXPECT_EQ(lost, "") << where;
    const std::string why = WhyNotConverged(args_, image, uninterrupted_, before_);
    EXPECT_EQ(why, "") << where << ", run again";
    intact_ += lost.empty();
    converged_ += why.empty();
    clean_ += left.empty();
  }
  void PrintRow(const char* what, size_t calls, size_t tried) const {
    std::cout << "[vm-image-kill] " << what << ": " << calls << " calls, " << tried << " tried, " << clean_
              << " left nothing running, " << intact_ << " intact (" << Percent(intact_, int(tried)) << "), "
              << converged_ << " converged (" << Percent(converged_, int(tried)) << ")\n";
  }

  TempFolder dir_;
  OrphanReaper reaper_;
  std::string base_;
  PartitionBytes before_;
  TidyArgs args_;
  Uninterrupted uninterrupted_;
  int intact_ = 0, converged_ = 0, clean_ = 0;
};

using VmImageToolKilled = VmImageKill;

TEST_F(VmImageToolKilled, AtEveryNbdCommandItSends) {
  size_t calls = 0;
  {
    const KilledImage img(base_, dir_.Path());
    const TempFile trace;
    // LeakSanitizer cannot work under ptrace: off for a sanitized build.
    std::vector<std::string> argv = {"strace",
                                     "-f",
                                     "-qq",
                                     "-E",
                                     "ASAN_OPTIONS=detect_leaks=0",
                                     "-o",
                                     trace.path,
                                     "-e",
                                     std::string("trace=") + kClientSends};
    const std::vector<std::string> tidy = TidyArgv(args_, img.path);
    argv.insert(argv.end(), tidy.begin(), tidy.end());
    const CommandResult run = RunCommand(argv);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    calls = MostCallsOfOneThread(trace.path);
    ASSERT_GT(calls, 0u) << "the tidy sent nothing with " << kClientSends;
  }
  const std::vector<size_t> ks = Sweep(calls);
  for (size_t k : ks) {
    const KilledImage img(base_, dir_.Path());
    // strace follows the server the tool started and waits for its end: a
    // server left waiting would hold the run, so strace is given a time.
    std::vector<std::string> argv = UnderStrace(TidyArgv(args_, img.path), {kClientSends, Fault::Kill, k, 0, {}});
    argv.insert(argv.begin(), {"timeout", "60"});
    RunCommand(argv);
    ExpectRecovers(img.path, "SIGKILL at " + std::string(kClientSends) + " " + std::to_string(k));
  }
  PrintRow(kClientSends, calls, ks.size());
}

class VmImageServerKilled : public VmImageKill, public ::testing::WithParamInterface<const char*> {};

TEST_P(VmImageServerKilled, AtEveryWriteAndFlushOfTheImage) {
  const std::string syscall = GetParam();
  const TracedServer server(dir_.Path());
  size_t calls = 0;
  {
    const KilledImage img(base_, dir_.Path());
    const TempFile trace;
    server.Arm(syscall, trace.path, 0);
    const CommandResult run = RunCommand(server.Under(TidyArgv(args_, img.path)));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(reaper_.LeftRunning(kServerPatience).empty());
    calls = MostCallsOfOneThread(trace.path);
    ASSERT_GT(calls, 0u) << "the server made no " << syscall;
  }
  const std::vector<size_t> ks = Sweep(calls);
  int reached = 0;
  for (size_t k : ks) {
    const KilledImage img(base_, dir_.Path());
    server.Arm(syscall, {}, k);
    const CommandResult r = RunCommand(server.Under(TidyArgv(args_, img.path)));
    const std::string where = "the server killed at its " + syscall + " " + std::to_string(k);
    // A run whose server ended under it fails and says so; one that did
    // not reach the K-th call (the threads share the calls differently
    // from run to run) finishes.
    if (r.exitCode != 0) {
      ++reached;
      EXPECT_TRUE(r.exitCode == 1 || r.exitCode == 5) << where << ": status " << r.exitCode << "\n" << r.err;
      EXPECT_NE(r.err.find("Error: "), std::string::npos) << where << ": " << r.err;
    }
    ExpectRecovers(img.path, where);
  }
  EXPECT_GT(reached, 0) << "no kill reached the server";
  PrintRow(("qemu-nbd " + syscall).c_str(), calls, ks.size());
  std::cout << "[vm-image-kill] the server's kill failed the run " << reached << " times\n";
}

INSTANTIATE_TEST_SUITE_P(Calls, VmImageServerKilled, ::testing::ValuesIn(kServerCalls), [](const auto& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), ',', '_');
  return name;
});

}  // namespace
}  // namespace quillet::test
