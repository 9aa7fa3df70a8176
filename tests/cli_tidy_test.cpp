// quillet-cli tidy as a user runs it: exit status, what it prints, and
// whether the image changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

#include "disk_image.h"
#include "run_command.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;

enum class Layout { Moves, NothingToMove, Mbr };

void Make(DiskImage& img, Layout layout) {
  switch (layout) {
    case Layout::Moves:  // the ESP moves to the front, the OEM partition to the end
      img.WriteGpt({{kBasicData, 8 * u, 12 * u - 1, "data"},
                    {kEsp, 12 * u, 17 * u + 6, "esp"},
                    {kOem, 18 * u, 19 * u + 99, "oem"}});
      break;
    case Layout::NothingToMove:
      img.WriteGpt({{kEsp, u, 2 * u - 1, "esp"}, {kBasicData, 2 * u, 6 * u - 1, "data"}});
      break;
    case Layout::Mbr:
      img.WriteMbr({{0x07, 2048, 8192}});
      break;
  }
  img.FillPattern(u, 18 * u, 6);
}

// The sectors a tidy of these layouts writes: both GPTs and the places the
// ESP and the OEM partition move to.
std::vector<uint8_t> Fingerprint(const DiskImage& img) {
  std::vector<uint8_t> bytes = img.ReadSectors(0, 7 * u);
  for (const auto& part : {img.ReadSectors(124 * u, 2 * u), img.ReadSectors(img.LastLba() - 32, 33)})
    bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// `environment`: assignments put in front of the command.
Outcome RunCli(const std::string& args, const std::string& scratch, const std::string& environment = "") {
  const int status = Shell(environment + " " + std::string(QUILLET_CLI) + " " + args + " >" + scratch + ".out 2>" +
                           scratch + ".err </dev/null");
  Outcome o{status, Slurp(scratch + ".out"), Slurp(scratch + ".err")};
  Shell("rm -f " + scratch + ".out " + scratch + ".err");
  return o;
}

TEST(CliTidy, ExitStatusAndOutput) {
  struct Case {
    const char* name;
    Layout layout;
    std::string args;  // {img} stands for the image
    int status;
    std::vector<std::string> err;  // in this order
    std::string out;
    bool changes;
  };
  const Case cases[] = {
      {"done",
       Layout::Moves,
       "tidy --margin 1 --yes {img}",
       0,
       {"問い合わせ: 本当に実行しますか？ [y/N] y\n", "完了: 整理終了\nリブートしないと変更は反映されません。\n",
        "実行: PCを再起動してください。\n"},
       "0:EFIシステムパーティション 2048,12294(5MB)=>esp\n",
       true},
      {"margin refused",
       Layout::Moves,
       "tidy --margin 101 --yes {img}",
       2,
       {"quillet-cli: bad margin: 101 (0 to 100)\n", "usage:"},
       "",
       false},
      {"drive does not open",
       Layout::Moves,
       "tidy --margin 1 --yes {img}.missing",
       1,
       {"Error: 物理ドライブのオープンに失敗しました。\n"},
       "",
       false},
      {"no margin", Layout::Moves, "tidy --yes {img}", 2, {"usage:"}, "", false},
      {"two paths", Layout::Moves, "tidy --margin 1 {img} {img}", 2, {"usage:"}, "", false},
      {"tidy not offered",
       Layout::Mbr,
       "tidy --margin 1 --yes {img}",
       3,
       {"Warring: Diskの変更は行われませんでした。\n"},
       "",
       false},
      {"nothing to move",
       Layout::NothingToMove,
       "tidy --margin 1 --yes {img}",
       3,
       {"問い合わせ: 本当に実行しますか？", "Warring: Diskの変更は行われませんでした。\n"},
       "",
       false},
      {"no terminal to ask",
       Layout::Moves,
       "tidy --margin 1 {img}",
       4,
       {"問い合わせ: 本当に実行しますか？ [y/N] \n"},
       "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskImage img(128ull << 20);
    Make(img, c.layout);
    const std::vector<uint8_t> before = Fingerprint(img);
    std::string args = c.args;
    for (size_t at; (at = args.find("{img}")) != std::string::npos;) args.replace(at, 5, img.Path());
    const Outcome o = RunCli(args, img.Path());
    EXPECT_EQ(o.status, c.status) << o.err;
    size_t from = 0;
    for (const std::string& piece : c.err) {
      const size_t at = o.err.find(piece, from);
      EXPECT_NE(at, std::string::npos) << "missing \"" << piece << "\" in:\n" << o.err;
      if (at != std::string::npos) from = at + piece.size();
    }
    if (!c.out.empty()) {
      EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
    }
    EXPECT_EQ(o.err.find('%'), std::string::npos) << "no progress line without a terminal";
    EXPECT_EQ(Fingerprint(img) != before, c.changes);
  }
}

// On a terminal the plan is shown, the confirmation answered there and
// progress drawn.
TEST(CliTidy, TerminalAnswersAndShowsProgress) {
  if (Shell("script -qec true /dev/null >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) cannot open a terminal here";
  DiskImage img(128ull << 20);
  Make(img, Layout::Moves);
  const std::string log = img.Path() + ".log";
  const int status = Shell("printf 'y\\n' | script -qec '" + std::string(QUILLET_CLI) + " tidy --margin 1 " +
                           img.Path() + "' /dev/null >" + log + " 2>&1");
  const std::string screen = Slurp(log);
  Shell("rm -f " + log);
  EXPECT_EQ(status, 0) << screen;
  const size_t question = screen.find("本当に実行しますか？ [y/N]");
  EXPECT_NE(question, std::string::npos) << screen;
  // The plan comes first, so that the answer is given knowing it.
  for (const char* line : {"移動: 1:EFIシステムパーティション「esp」 LBA 24576-34822 → LBA 2048-12294 (5 MiB)",
                           "移動: 2:Windows OEMパーティション「oem」 LBA 36864-39011 → LBA 253952-256099 (1 MiB)",
                           "移動後の空き領域: LBA 39012-253951 (104 MiB)"})
    EXPECT_LT(screen.find(line), question) << line << " in:\n" << screen;
  // The progress line in its final state: all the MiB done, a rate, nothing left.
  EXPECT_TRUE(
      std::regex_search(screen, std::regex("\r  ([0-9]+\\.[0-9]) / \\1 MiB  [0-9]+\\.[0-9] MiB/s  残り 0:00 *\r?\n")))
      << screen;
  EXPECT_NE(screen.find("完了"), std::string::npos) << screen;
}

// sgdisk adds a partition where the OEM partition would go while the
// question waits on the terminal: after "y" nothing is written and the exit
// status is 1.
TEST(CliTidy, DriveChangedAtTheQuestionIsLeftAlone) {
  if (Shell("script -qec true /dev/null >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) cannot open a terminal here";
  DiskImage img(128ull << 20);
  Make(img, Layout::Moves);
  const std::string p = img.Path();
  const std::string script = "mkfifo " + p + ".in; (script -qfec '" + std::string(QUILLET_CLI) + " tidy --margin 1 " +
                             p + "' /dev/null <" + p + ".in >" + p + ".log 2>&1; echo $? >" + p + ".status) & exec 3>" +
                             p + ".in; " + "for i in $(seq 100); do grep -q 'y/N' " + p +
                             ".log 2>/dev/null && break; sleep 0.1; done; " + "sgdisk -n 4:120M:+4M -t 4:0700 " + p +
                             " >/dev/null && echo y >&3; exec 3>&-; wait";
  ASSERT_EQ(Shell(script), 0);
  const std::vector<uint8_t> changed = img.Read(0, size_t(128) << 20);
  const std::string screen = Slurp(p + ".log");
  const std::string status = Slurp(p + ".status");
  Shell("rm -f " + p + ".in " + p + ".log " + p + ".status");
  EXPECT_EQ(status, "1\n") << screen;
  EXPECT_NE(screen.find("Error: ドライブの内容が読み込み後に変更されています。"), std::string::npos) << screen;
  EXPECT_EQ(img.Read(0, size_t(128) << 20), changed);
  EXPECT_EQ(ShellOutput("sgdisk -i 4 " + p + " | grep -c 'First sector: 245760'"), "1\n");
}

// The drive does not load again after a good rewrite: its Error line is
// shown, and the exit status is still that of the tidy, which is done.
TEST(CliTidy, FailedReloadAfterTheRewriteStillEndsWithZero) {
  DiskImage img(128ull << 20);
  Make(img, Layout::Moves);
  const PartitionBytes before = SnapshotPartitions(img);
  // The preloaded library comes before the sanitizer's runtime in an
  // instrumented build, which has to be told that this is meant.
  const Outcome o = RunCli("tidy --margin 1 --yes --no-backup " + img.Path(), img.Path(),
                           "QUILLET_FAIL_REOPEN=" + img.Path() + " LD_PRELOAD=" + FAIL_REOPEN +
                               " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err,
            "問い合わせ: 本当に実行しますか？ [y/N] y\n"
            "Error: 物理ドライブのオープンに失敗しました。\nInput/output error\n"
            "完了: 整理終了\nリブートしないと変更は反映されません。\n"
            "実行: PCを再起動してください。\n");
  EXPECT_EQ(TableExtents(img)[0], (Extent{1, u, 6 * u + 6})) << "the ESP is at the front";
  ExpectPartitionsIntact(img, before);
}

// A reader that goes away early (`| head -1`) ends neither the tidy nor the
// program: the exit status is the tidy's.
TEST(CliTidy, ReaderGoneEarlyLeavesTheExitStatusToTheTidy) {
  DiskImage img(128ull << 20);
  Make(img, Layout::Moves);
  const std::vector<uint8_t> before = Fingerprint(img);
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  ::close(pipeEnds[0]);  // nobody reads: the first write meets a closed pipe
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this process does
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::execl(QUILLET_CLI, QUILLET_CLI, "tidy", "--no-backup", "--margin", "1", "--yes", img.Path().c_str(), nullptr);
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(Fingerprint(img), before) << "the tidy ran";
}

}  // namespace
}  // namespace quillet::test
