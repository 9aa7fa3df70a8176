// quillet-cli run as a user runs it: arguments, exit codes, standard output
// and the message lines on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <regex>

#include "case_needs.h"
#include "cli_cases.h"
#include "command_line_cases.h"
#include "disk_image.h"
#include "drive/drive_map.h"
#include "loop_device.h"
#include "res/messages.h"
#include "run_command.h"

namespace quillet::test {
namespace {

// Opening this path fails with ENOENT. The report case below expects the system's text for that
// error, and the list test uses the path as the drive to pass over.
const std::string kMissing = "/nonexistent/quillet-drive";

TEST(Cli, VersionAndUsageErrors) {
  // For status 2 the last field holds only the first line of standard error, since the usage text
  // follows it. For any other status it is the whole of standard error.
  const CliCase cases[] = {
      {"version", {"--version"}, 0, "Quillet 1.1.0.0\n", ""},
      {"no command", {}, 2, "", "quillet-cli: no command given"},
      {"unknown command", {"show", "x"}, 2, "", "quillet-cli: unknown command show"},
      {"report without a path", {"report"}, 2, "", "quillet-cli: report takes one PATH"},
      {"report with two paths", {"report", "a", "b"}, 2, "", "quillet-cli: report takes one PATH"},
      {"sector size without a value", {"report", "--sector-size"}, 2, "", "quillet-cli: --sector-size needs a value"},
      {"sector size not a number", {"report", "--sector-size", "4k", "a"}, 2, "", "quillet-cli: bad sector size: 4k"},
      {"negative sector size", {"report", "--sector-size", "-512", "a"}, 2, "", "quillet-cli: bad sector size: -512"},
      {"unknown option", {"report", "--force", "a"}, 2, "", "quillet-cli: unknown option --force"},
      {"margin without a value", {"tidy", "--margin"}, 2, "", "quillet-cli: --margin needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const CommandResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    if (c.exitCode == 2) {
      // Up to the first newline stands the problem; if there is no newline, find gives npos and
      // substr takes the whole text. The two searches below then prove that the usage follows, the
      // first one with a leading newline so that the usage must start on a line of its own.
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
      EXPECT_NE(r.err.find("\nusage: quillet-cli list [--json] [PATH...]\n"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("       quillet-cli report [--sector-size N] [--json] PATH\n"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// --help and -h: the usage on standard output and status 0, also after a
// command; a usage error keeps it on standard error.
TEST(Cli, HelpPrintsTheUsageOnStandardOutput) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"plan", "-h", "x"}}) {
    SCOPED_TRACE(args.front());
    const CommandResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: quillet-cli list [--json] [PATH...]\n", 0), 0u) << r.out;
    for (const char* line : {"quillet-cli plan [--sector-size N] --margin MB [--move-backup-to-end]\n"
                             "                        [--json] PATH\n",
                             "quillet-cli tidy [--sector-size N] --margin MB [--move-backup-to-end]\n"
                             "                        [--backup FILE | --no-backup] [--yes] PATH\n",
                             "quillet-cli undo [--sector-size N] [--yes] FILE PATH\n", "quillet-cli --help | -h\n",
                             "\nexit status: 0 done"})
      EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

// The rules quillet shares (tests/qt/start_options_test.cpp runs the same
// table): a usage error is status 2 with the problem on the first line; an
// accepted line reaches the drive, which shows the sector size and the path.
TEST(Cli, SharedCommandLineRules) {
  // 1 MiB without a partition table: an accepted line reports [None] and a sector count that gives
  // away the sector size used, 2048 for 512 bytes and 256 for 4096.
  DiskImage blank(1 << 20);
  for (const CommandLineCase& c : CommandLineCases()) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = WithImage(c.args, blank.Path());
    args.insert(args.begin(), "report");
    const CommandResult r = Cli(args);
    if (!c.problem.empty()) {
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "quillet-cli: " + c.problem);
    } else if (c.path != kImageArg) {
      // A path other than the image is expected not to open. The line naming the device tried
      // shows that the parser handed the path on unchanged.
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find("試したデバイス: " + c.path + "\n"), std::string::npos) << r.err;
    } else if (c.sectorSize == 512 || c.sectorSize == 4096) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.out, "全セクタ数 " + std::to_string((1 << 20) / c.sectorSize) + "\n[None]\n");
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exitCode, 1);  // a size the drive opener does not support
      EXPECT_EQ(r.err, "Error: サポートされないセクタサイズです。\n");
    }
  }
}

TEST(Cli, ReportPrintsTheSectorCountAndTheReportAndMessagesOnStandardError) {
  // The sizes give the sector counts expected below: 64 MiB / 512 = 131072, 16 MiB / 4096 = 4096,
  // and 1 MiB / 512 = 2048.
  DiskImage gpt(64ull << 20), gpt4k(16ull << 20, 4096), mbr(1 << 20), none(1 << 20), badCrc(16ull << 20);
  gpt.WriteGpt({{kEsp, 2048, 22527, "EFI system partition"}, {kBasicData, 22528, 30719, "データ"}});
  gpt4k.WriteGpt({{kEsp, 256, 511, "esp"}});
  // Type, first sector and count, so the last sector is 2048 + 20480 - 1 = 22527. The image has
  // only 2048 sectors, so the partition lies wholly behind its end; the report lists it all the
  // same.
  mbr.WriteMbr({{0x07, 2048, 20480}});
  badCrc.WriteGpt({{kEsp, 2048, 4095, "esp"}});
  // Byte 16 of the primary header, which starts at LBA 1, is the header's own CRC field. The
  // backup is left as written, hence the second line expected on standard error.
  badCrc.Write(512 + 16, {0, 0, 0, 0});

  // The sector count is printed before the table is read, so a table that fails to load still
  // leaves that line on standard output, while a drive that fails to open leaves nothing. The
  // 4096-byte image read as 512 fails because its GPT header is at byte 4096, whereas LBA 1 is
  // then looked for at byte 512.
  const CliCase cases[] = {
      {"GPT",
       {"report", gpt.Path()},
       0,
       "全セクタ数 131072\n[GPT]\n"
       "0:EFIシステムパーティション 2048,22527(10MB)=>EFI system partition\n"
       "1:Windows データパーティション 22528,30719(4MB)=>データ\n",
       ""},
      {"4096-byte image sectors",
       {"report", "--sector-size", "4096", gpt4k.Path()},
       0,
       "全セクタ数 4096\n[GPT]\n0:EFIシステムパーティション 256,511(1MB)=>esp\n",
       ""},
      {"4096-byte image read as 512",
       {"report", gpt4k.Path()},
       1,
       "全セクタ数 32768\n",
       "Error: 不明なパーティション。\n"},
      {"MBR", {"report", mbr.Path()}, 0, "全セクタ数 2048\n[MBR]\n0:2048,22527(10MB)=>HPFS / NTFS / exFAT\n", ""},
      {"no table", {"report", none.Path()}, 0, "全セクタ数 2048\n[None]\n", ""},
      {"header CRC",
       {"report", badCrc.Path()},
       1,
       "全セクタ数 32768\n",
       "Error: GPTのCRCが不正です。\n" + std::string(text::kPrimaryBrokenBackupValid) + "\n"},
      {"no such drive",
       {"report", kMissing},
       1,
       "",
       "Error: 物理ドライブのオープンに失敗しました。\nNo such file or directory\n試したデバイス: " + kMissing + "\n"},
      {"sector size 8192",
       {"report", "--sector-size", "8192", gpt.Path()},
       1,
       "",
       "Error: サポートされないセクタサイズです。\n"},
      {"sector size 0",
       {"report", "--sector-size", "0", gpt.Path()},
       1,
       "",
       "Error: サポートされないセクタサイズです。\n"},
  };
  for (const auto& c : cases) ExpectCliCase(c);
}

TEST(Cli, ListShowsTheDrivesThatOpen) {
  DiskImage first(1 << 20), third(1 << 20);
  const CommandResult named = Cli({"list", first.Path(), kMissing, third.Path()});
  EXPECT_EQ(named.exitCode, 0);
  // The number is the position in the argument list, not a count of drives that opened: the
  // missing second path leaves a gap at phy1, without a message or a failing status.
  EXPECT_EQ(named.out, "phy0\t" + first.Path() + "\nphy2\t" + third.Path() + "\n");
  EXPECT_EQ(named.err, "");

  // Without paths: the system's whole disks, in ascending drive numbers.
  const CommandResult system = Cli({"list"});
  // A machine or container may have no disk that opens, so an empty list with status 1 is accepted
  // as well.
  EXPECT_EQ(system.exitCode, system.out.empty() ? 1 : 0) << system.err;
  const std::regex line(R"(phy([0-9])\t/dev/([a-z0-9]+))");
  // Starts below 0 so that phy0 passes the strict comparison, which also rules out a number listed
  // twice.
  int previous = -1;
  size_t at = 0;
  // `at` is the start of the next unread line. After the loop it equals the size of the output
  // only if the last line ended with a newline, or if there was no output at all.
  for (size_t end; (end = system.out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::smatch m;
    // A named string, because the match results point into it and are read after the match.
    const std::string text = system.out.substr(at, end - at);
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    EXPECT_GT(std::stoi(m[1]), previous);
    previous = std::stoi(m[1]);
    EXPECT_TRUE(IsWholeDiskName(m[2])) << text;
  }
  EXPECT_EQ(at, system.out.size());
}

TEST(CliOnLoopDevice, SectorSizeOptionDoesNotApplyToABlockDevice) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DiskImage img(16ull << 20);
  img.WriteGpt({{kEsp, 2048, 4095, "esp"}});
  LoopDevice loop(img.Path());
  const CommandResult r = Cli({"report", "--sector-size", "4096", loop.Path()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "全セクタ数 32768\n[GPT]\n0:EFIシステムパーティション 2048,4095(1MB)=>esp\n");
}

// `report` adds a line on standard error when the backup GPT is not in
// order; standard output and the exit status stay those of the report.
TEST(Cli, ReportTellsOfABackupGptNotInOrder) {
  struct Case {
    const char* label;
    std::function<void(const DiskImage&)> change;
    std::string err;
  };
  // Byte offset of the last sector, where the backup header lies. The 16384 bytes in front of it
  // are the backup entry array, 128 entries of 128 bytes.
  const auto backupHeader = [](const DiskImage& img) { return img.LastLba() * 512; };
  // Each change touches only the backup, so the primary table still loads. Offset 130 in the
  // damaged array is byte 2 of the second entry, which the array's CRC covers.
  const Case cases[] = {
      {"intact", [](const DiskImage&) {}, ""},
      {"backup header gone", [&](const DiskImage& img) { img.Write(backupHeader(img), std::vector<uint8_t>(512)); },
       "バックアップGPTが見つかりません。\n"},
      {"backup entry array damaged", [&](const DiskImage& img) { img.Write(backupHeader(img) - 16384 + 130, {0x55}); },
       "バックアップGPTのCRCが不正です。\n"},
      {"backup of another table",
       [&](const DiskImage& img) {
         // Little-endian 0x0FFF, so the backup's first partition ends at 4095 where the primary
         // says 6143.
         img.Write(backupHeader(img) - 16384 + 40, {0xFF, 0x0F});  // first entry's EndingLBA
         // With the CRCs made right again the backup is valid in itself, and only a comparison
         // with the primary can tell them apart. Without this step the case would end in the CRC
         // message of the one before.
         img.FixBackupCrcs();
       },
       "バックアップGPTがプライマリGPTと一致しません。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiskImage img(16ull << 20);
    img.WriteGpt({{kEsp, 2048, 6143, "esp"}, {kBasicData, 6144, 10239, "data"}});
    c.change(img);
    const CommandResult r = Cli({"report", img.Path()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "全セクタ数 32768\n[GPT]\n0:EFIシステムパーティション 2048,6143(2MB)=>esp\n"
              "1:Windows データパーティション 6144,10239(2MB)=>data\n");
    EXPECT_EQ(r.err, c.err);
  }
}

// A drive that does not open: the message line as always, then the system's
// reason on a line of its own. A FIFO, a directory or a character device is
// refused at once; a read-only or busy block device, and a file that may be
// read but not written, before the question and before anything is
// written. The image is the same byte for byte afterwards.

// What a case sets up and takes down again.
struct Scene {
  std::unique_ptr<LoopDevice> loop;
  int heldFd = -1;
  bool setReadOnly = false;
  ~Scene() {
    if (heldFd >= 0) ::close(heldFd);
    // The flag outlives the attachment: cleared before the loop device goes.
    if (setReadOnly) RunCommand({"blockdev", "--setrw", loop->Path()});
  }
};

struct OpenCase {
  const char* label;
  bool asNobody;  // run as user 65534 (needs root to switch)
  std::string command;
  std::function<std::string(const DiskImage&, Scene&)> setup;  // the PATH given
  std::string err;
};
// Names the case in ctest's listing.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.label; }
std::string OpenCaseName(const ::testing::TestParamInfo<OpenCase>& info) { return info.param.label; }

const std::string kOpenFailed = "Error: 物理ドライブのオープンに失敗しました。\n";
// Refused before the question is asked, --yes or not.
const std::string kOpenRefused = "Error: ドライブのオープンに失敗しました。\n";

void ExpectOpenFailure(const OpenCase& c) {
  DiskImage img(32ull << 20);
  img.WriteGpt({{kBasicData, 8 * 2048, 12 * 2048 - 1, "data"},
                {kEsp, 12 * 2048, 17 * 2048 + 6, "esp"},
                {kOem, 18 * 2048, 19 * 2048 + 99, "oem"}});
  img.FillPattern(2048, 18 * 2048, 6);
  const std::vector<uint8_t> before = img.Read(0, 32u << 20);
  Scene scene;
  const std::string path = c.setup(img, scene);
  std::vector<std::string> args{"timeout", "20", QUILLET_CLI, c.command, path};
  if (c.command == "tidy") args.insert(args.end() - 1, {"--no-backup", "--margin", "1", "--yes"});
  if (c.asNobody) args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  const CommandResult r = RunCommand(args);
  EXPECT_EQ(r.exitCode, 1) << "124 is a hang";
  EXPECT_EQ(r.out, "");
  // With no drive that opens, the report also names the devices tried.
  const std::string tried = c.command == "report" ? "試したデバイス: " + path + "\n" : "";
  // PATH in the expected text stands for the path opened.
  std::string err = c.err;
  if (const size_t at = err.find("PATH"); at != std::string::npos) err.replace(at, 4, path);
  EXPECT_EQ(r.err, err + tried);
  EXPECT_TRUE(img.Read(0, 32u << 20) == before) << "the image changed";
  ::unlink((img.Path() + ".fifo").c_str());
}

const OpenCase kFileCases[] = {
    {"Fifo", false, "report",
     [](const DiskImage& img, Scene&) {
       const std::string fifo = img.Path() + ".fifo";
       EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
       return fifo;
     },
     kOpenFailed + "Block device required\n"},
    {"Directory", false, "report", [](const DiskImage&, Scene&) { return std::string("/tmp"); },
     kOpenFailed + "Is a directory\n"},
    {"CharacterDevice", false, "report", [](const DiskImage&, Scene&) { return std::string("/dev/null"); },
     kOpenFailed + "Block device required\n"},
    {"NoRights", true, "report",
     [](const DiskImage& img, Scene&) {
       EXPECT_EQ(::chmod(img.Path().c_str(), 0600), 0);
       return img.Path();
     },
     kOpenFailed + "Permission denied\n"},
    {"ReadableNotWritable", true, "tidy",
     [](const DiskImage& img, Scene&) {
       EXPECT_EQ(::chmod(img.Path().c_str(), 0644), 0);
       return img.Path();
     },
     kOpenRefused + "Permission denied\n"},
};

const OpenCase kDeviceCases[] = {
    {"AttachedReadOnly", false, "tidy",
     [](const DiskImage& img, Scene& scene) {
       scene.loop = std::make_unique<LoopDevice>(img.Path(), LoopOptions{.readOnly = true});
       return scene.loop->Path();
     },
     kOpenRefused + "Read-only file system\n"},
    {"SetReadOnly", false, "tidy",
     [](const DiskImage& img, Scene& scene) {
       scene.loop = std::make_unique<LoopDevice>(img.Path());
       scene.setReadOnly = RunCommand({"blockdev", "--setro", scene.loop->Path()}).exitCode == 0;
       EXPECT_TRUE(scene.setReadOnly);
       return scene.loop->Path();
     },
     kOpenRefused + "Read-only file system\n"},
    {"HeldExclusively", false, "tidy",
     [](const DiskImage& img, Scene& scene) {
       scene.loop = std::make_unique<LoopDevice>(img.Path());
       scene.heldFd = ::open(scene.loop->Path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
       EXPECT_GE(scene.heldFd, 0);
       return scene.loop->Path();
     },
     // The claim is waited out for a while, and the wait told as it begins.
     "ほかのプログラムがドライブを使用中です。最大5秒待ちます…\nPATH\n" + kOpenRefused + "Device or resource busy\n"},
};

class CliOpenFailure : public ::testing::TestWithParam<OpenCase> {};

TEST_P(CliOpenFailure, GivesTheSystemsReasonOnASecondLine) {
  if (GetParam().asNobody && ::geteuid() != 0) GTEST_SKIP() << "another user needs root";
  ExpectOpenFailure(GetParam());
}

INSTANTIATE_TEST_SUITE_P(File, CliOpenFailure, ::testing::ValuesIn(kFileCases), OpenCaseName);

class CliOpenFailureOnLoopDevice : public OnLoopDeviceWith<OpenCase> {};

TEST_P(CliOpenFailureOnLoopDevice, GivesTheSystemsReasonOnASecondLine) { ExpectOpenFailure(GetParam()); }

INSTANTIATE_TEST_SUITE_P(BlockDevice, CliOpenFailureOnLoopDevice, ::testing::ValuesIn(kDeviceCases), OpenCaseName);

}  // namespace
}  // namespace quillet::test
