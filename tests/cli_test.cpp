// quillet-cli run as a user runs it: arguments, exit codes, standard output
// and the message lines on standard error.
#include <gtest/gtest.h>

#include <regex>

#include "disk_image.h"
#include "drive/drive_map.h"
#include "loop_device.h"
#include "run_command.h"

namespace quillet::test {
namespace {

const std::string kMissing = "/nonexistent/quillet-drive";

CommandResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), QUILLET_CLI);
  return RunCommand(args);
}

struct CliCase {
  const char* label;
  std::vector<std::string> args;
  int exitCode;
  std::string out;
  std::string err;  // exact, or for usage errors the first line
};

TEST(Cli, VersionAndUsageErrors) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const CommandResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    if (c.exitCode == 2) {
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
      EXPECT_NE(r.err.find("\nusage: quillet-cli list [PATH...]\n"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("       quillet-cli report [--sector-size N] PATH\n"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST(Cli, ReportPrintsTheSectorCountAndTheReportAndMessagesOnStandardError) {
  DiskImage gpt(64ull << 20), gpt4k(16ull << 20, 4096), mbr(1 << 20), none(1 << 20), badCrc(16ull << 20);
  gpt.WriteGpt({{kEsp, 2048, 22527, "EFI system partition"}, {kBasicData, 22528, 30719, "データ"}});
  gpt4k.WriteGpt({{kEsp, 256, 511, "esp"}});
  mbr.WriteMbr({{0x07, 2048, 20480}});
  badCrc.WriteGpt({{kEsp, 2048, 4095, "esp"}});
  badCrc.Write(512 + 16, {0, 0, 0, 0});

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
      {"header CRC", {"report", badCrc.Path()}, 1, "全セクタ数 32768\n", "Error: GPTのCRCが不正です。\n"},
      {"no such drive",
       {"report", kMissing},
       1,
       "",
       "Error: 物理ドライブのオープンに失敗しました。\n試したデバイス: " + kMissing + "\n"},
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const CommandResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Cli, ListShowsTheDrivesThatOpen) {
  DiskImage first(1 << 20), third(1 << 20);
  const CommandResult named = Cli({"list", first.Path(), kMissing, third.Path()});
  EXPECT_EQ(named.exitCode, 0);
  EXPECT_EQ(named.out, "phy0\t" + first.Path() + "\nphy2\t" + third.Path() + "\n");
  EXPECT_EQ(named.err, "");

  // Without paths: the system's whole disks, in ascending drive numbers.
  const CommandResult system = Cli({"list"});
  EXPECT_EQ(system.exitCode, 0);
  const std::regex line(R"(phy([0-9])\t/dev/([a-z0-9]+))");
  int previous = -1;
  size_t at = 0;
  for (size_t end; (end = system.out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::smatch m;
    const std::string text = system.out.substr(at, end - at);
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    EXPECT_GT(std::stoi(m[1]), previous);
    previous = std::stoi(m[1]);
    EXPECT_TRUE(IsWholeDiskName(m[2])) << text;
  }
  EXPECT_EQ(at, system.out.size());
}

TEST(Cli, SectorSizeOptionDoesNotApplyToABlockDevice) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DiskImage img(16ull << 20);
  img.WriteGpt({{kEsp, 2048, 4095, "esp"}});
  LoopDevice loop(img.Path());
  const CommandResult r = Cli({"report", "--sector-size", "4096", loop.Path()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "全セクタ数 32768\n[GPT]\n0:EFIシステムパーティション 2048,4095(1MB)=>esp\n");
}

}  // namespace
}  // namespace quillet::test
