// quillet-cli plan as a user runs it: the moves and the reasons it prints for
// real images, its exit status, that it writes nothing, and that its JSON
// names the places the tidy then really uses.
#include <gtest/gtest.h>

#include <functional>

#include "cli_cases.h"
#include "common/byte_order.h"
#include "disk_image.h"
#include "json_text.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

// LastUsableLBA lowered in both headers, as a tool that keeps space free
// behind the partitions writes it.
void LowerLastUsable(const DiskImage& img, uint64_t lastUsable) {
  std::vector<uint8_t> field(8);
  StoreLe64(field.data(), lastUsable);
  img.Write(512 + 48, field);
  img.Write(img.LastLba() * 512 + 48, field);
  img.FixPrimaryCrcs();
  img.FixBackupCrcs();
}

const char* const kNoChange = "整理しても変更はありません。\n";
const char* const kNoTerminalAnswer = "端末がないため「いいえ」と答えました。--yes を付けると「はい」と答えます。";

// One image per outcome the planner gives a real drive.
TEST(CliPlan, PrintsTheMovesAndWhyEachSpecialPartitionStays) {
  struct Case {
    const char* label;
    uint64_t size;
    std::vector<GptPartition> parts;
    std::string margin;
    int exitCode;
    std::string out;
    std::function<void(const DiskImage&)> change = [](const DiskImage&) {};
  };
  const Case cases[] = {
      {"ESP to the front, OEM partition to the end",
       128ull << 20,
       {{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 12 * u, 17 * u + 6, "esp"}, {kOem, 18 * u, 19 * u + 99, "oem"}},
       "1",
       0,
       "移動: 1:EFIシステムパーティション「esp」 LBA 24576-34822 → LBA 2048-12294 (5 MiB)\n"
       "移動: 2:Windows OEMパーティション「oem」 LBA 36864-39011 → LBA 253952-256099 (1 MiB)\n"
       // The table is sorted by start: the ESP now in front takes slot 0.
       "番号の変更: 0:Windows データパーティション「data」 → 1（Linuxのパーティション番号 1 → 2）\n"
       "番号の変更: 1:EFIシステムパーティション「esp」 → 0（Linuxのパーティション番号 2 → 1）\n"
       "移動前の空き領域: LBA 39012-260095 (107 MiB)\n"
       "移動後の空き領域: LBA 39012-253951 (104 MiB)\n"
       "イメージファイルに返す領域: LBA 24576-34822, LBA 36864-39011（計 12395 セクタ、6 MiB）\n"},
      // The new table is filled from slot 0 up: a partition behind empty
      // slots takes a lower slot even where the order stays.
      {"slots left empty in front of partitions",
       128ull << 20,
       {{kBasicData, 8 * u, 12 * u - 1, "data"},
        {kEsp, 12 * u, 17 * u + 6, "esp", 3},
        {kOem, 18 * u, 19 * u + 99, "oem", 5}},
       "1",
       0,
       "移動: 3:EFIシステムパーティション「esp」 LBA 24576-34822 → LBA 2048-12294 (5 MiB)\n"
       "移動: 5:Windows OEMパーティション「oem」 LBA 36864-39011 → LBA 253952-256099 (1 MiB)\n"
       "番号の変更: 0:Windows データパーティション「data」 → 1（Linuxのパーティション番号 1 → 2）\n"
       "番号の変更: 3:EFIシステムパーティション「esp」 → 0（Linuxのパーティション番号 4 → 1）\n"
       "番号の変更: 5:Windows OEMパーティション「oem」 → 2（Linuxのパーティション番号 6 → 3）\n"
       "移動前の空き領域: LBA 39012-260095 (107 MiB)\n"
       "移動後の空き領域: LBA 39012-253951 (104 MiB)\n"
       "イメージファイルに返す領域: LBA 24576-34822, LBA 36864-39011（計 12395 セクタ、6 MiB）\n"},
      {"a move to the end that keeps the order of the slots",
       128ull << 20,
       {{kBasicData, u, 10 * u - 1, "data"}, {kOem, 10 * u, 11 * u - 1, "oem"}},
       "1",
       0,
       "移動: 1:Windows OEMパーティション「oem」 LBA 20480-22527 → LBA 256000-258047 (1 MiB)\n"
       "移動前の空き領域: LBA 22528-260095 (116 MiB)\n"
       "移動後の空き領域: LBA 22528-255999 (114 MiB)\n"
       "イメージファイルに返す領域: LBA 20480-22527（計 2048 セクタ、1 MiB）\n"},
      {"before the first ordinary partition",
       128ull << 20,
       {{kEsp, u, 2 * u - 1, "esp"}, {kBasicData, 2 * u, 6 * u - 1, "data"}},
       "1",
       3,
       "移動しない: 0:EFIシステムパーティション「esp」 最初の通常パーティションより前にあります。\n"
       "移動前の空き領域: LBA 12288-260095 (121 MiB)\n"
       "移動後の空き領域: LBA 12288-260095 (121 MiB)\n" +
           std::string(kNoChange)},
      {"no room at all: the OEM partition ends at the last usable LBA",
       64ull << 20,
       {{kBasicData, u, 10 * u - 1, "data"}, {kOem, 63 * u, 131038, "oem"}},
       "1",
       3,
       "移動しない: 1:Windows OEMパーティション「oem」 ディスクの末尾に 99 MiB 以上の空き領域がありません。\n"
       "移動前の空き領域: なし\n移動後の空き領域: なし\n" +
           std::string(kNoChange)},
      {"room too small with the margin",
       128ull << 20,
       {{kBasicData, u, 10 * u - 1, "data"}, {kOem, 10 * u, 20 * u - 1, "oem"}},
       "100",
       3,
       "移動しない: 1:Windows OEMパーティション「oem」 空き領域が足りません（必要 110 MiB、空き 107 MiB）。\n"
       "移動前の空き領域: LBA 40960-260095 (107 MiB)\n"
       "移動後の空き領域: LBA 40960-260095 (107 MiB)\n" +
           std::string(kNoChange)},
      // The room fits the need, but its start rounded down to 1 MiB reaches
      // into slot 2, which ends unaligned.
      {"destination blocked by slot 2",
       128ull << 20,
       {{kBasicData, u, 10 * u - 1, "data"}, {kOem, 10 * u, 11 * u, "oem"}, {kBasicData, 11 * u + 1, 53236, "data2"}},
       "100",
       3,
       "移動しない: 1:Windows OEMパーティション「oem」 移動先がパーティション 2 と重なります。\n"
       "移動前の空き領域: LBA 53237-260095 (101 MiB)\n"
       "移動後の空き領域: LBA 53237-260095 (101 MiB)\n" +
           std::string(kNoChange)},
      {"destination beyond LastUsableLBA",
       128ull << 20,
       {{kBasicData, u, 10 * u - 1, "data"}, {kOem, 10 * u, 11 * u - 1, "oem"}},
       "1",
       3,
       "移動しない: 1:Windows OEMパーティション「oem」 移動先が使用可能な領域の外です。\n"
       "移動前の空き領域: LBA 22528-260095 (116 MiB)\n"
       "移動後の空き領域: LBA 22528-260095 (116 MiB)\n" +
           std::string(kNoChange),
       [](const DiskImage& img) { LowerLastUsable(img, 200000); }},
      {"nothing fits in front of slot 0, and no room at the end",
       64ull << 20,
       {{kBasicData, 2 * u, 10 * u - 1, "data"}, {kEsp, 12 * u, 14 * u - 1, "esp"}},
       "0",
       3,
       "移動しない: 1:EFIシステムパーティション「esp」 空き領域が足りません（必要 2 MiB、空き 0 MiB）。\n"
       "パーティション 0 の前に収まるパーティションはありません。\n"
       "移動前の空き領域: なし\n移動後の空き領域: なし\n" +
           std::string(kNoChange)},
      // A sparse image of 3 TiB.
      {"2^32 sectors",
       3ull << 40,
       {{kBasicData, u, 10 * u - 1, "data"}, {kEsp, 10 * u, 10 * u + (1ull << 32) - 1, "big"}},
       "1",
       3,
       "移動しない: 1:EFIシステムパーティション「big」 移動できない大きさか範囲です（2^32 セクタ以上）。\n"
       "移動前の空き領域: LBA 4294987776-6442448895 (1048565 MiB)\n"
       "移動後の空き領域: LBA 4294987776-6442448895 (1048565 MiB)\n" +
           std::string(kNoChange)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiskImage img(c.size);
    img.WriteGpt(c.parts);
    c.change(img);
    const CommandResult r = Cli({"plan", "--margin", c.margin, img.Path()});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// The plan opens nothing for writing: the image is the same byte for byte,
// with and without moves of the backup GPT.
TEST(CliPlan, WritesNothing) {
  DiskImage img(128ull << 20);
  img.WriteGpt(
      {{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 12 * u, 17 * u + 6, "esp"}, {kOem, 18 * u, 19 * u, "oem"}});
  img.FillPattern(u, 30 * u, 3);
  Shell("truncate -s 160M " + img.Path());  // grown: the backup GPT may move
  const std::vector<uint8_t> before = img.Read(0, 160u << 20);
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--move-backup-to-end"}, {"--json"}}) {
    std::vector<std::string> args{"plan", "--margin", "1", img.Path()};
    args.insert(args.begin() + 1, extra.begin(), extra.end());
    EXPECT_EQ(Cli(args).exitCode, 0);
  }
  EXPECT_TRUE(img.Read(0, 160u << 20) == before) << "the image changed";
}

// A drive that grew: a GPT that sgdisk wrote for 200 MiB, the image then
// grown to 400 MiB. A line on standard error names the 200 MiB behind the
// backup GPT and says the tidy uses them (unless --move-backup-to-end shows
// the user knows); the plan moves the backup, with or
// without --move-backup-to-end, measures the room up to the new one and
// counts as a change though no partition moves.
TEST(CliPlan, GrownDriveHintAndBackupMove) {
  DiskImage img(200ull << 20);
  const std::string path = img.Path();
  ASSERT_EQ(Shell("sgdisk -n 1:1M:+10M -t 1:ef00 -c 1:esp -n 2:11M:+20M -t 2:0700 -c 2:data " + path +
                  " >/dev/null && truncate -s 400M " + path),
            0);
  const std::string hint =
      "バックアップGPTの後ろの 200 MiB "
      "が未使用です。整理のときにバックアップGPTを末尾へ移動して、その領域も使います。\n";
  const std::string report =
      "全セクタ数 819200\n[GPT]\n0:EFIシステムパーティション 2048,22527(10MB)=>esp\n"
      "1:Windows データパーティション 22528,63487(20MB)=>data\n";
  const std::string kept =
      "移動しない: 0:EFIシステムパーティション「esp」 最初の通常パーティションより前にあります。\n";
  const std::string movedPlan =
      kept +
      "バックアップGPT: LBA 409599 → LBA 819199\n"
      "移動前の空き領域: LBA 63488-817151 (368 MiB)\n移動後の空き領域: LBA 63488-817151 (368 MiB)\n"
      // The old backup's entry array and header, given back to the image.
      "イメージファイルに返す領域: LBA 409567-409599（計 33 セクタ、0 MiB）\n";
  const CliCase cases[] = {
      {"report", {"report", path}, 0, report, hint},
      {"report with the option", {"report", "--move-backup-to-end", path}, 0, report, ""},
      {"plan", {"plan", "--margin", "1", path}, 0, movedPlan, hint},
      {"plan with the option", {"plan", "--margin", "1", "--move-backup-to-end", path}, 0, movedPlan, ""},
      {"tidy",
       {"tidy", "--margin", "1", path},
       4,
       "",
       hint + "問い合わせ: 本当に実行しますか？ [y/N] \n" + kNoTerminalAnswer + "\n"},
  };
  for (const CliCase& c : cases) ExpectCliCase(c);
  // The hint goes to standard error, so the JSON on standard output stays whole.
  const CommandResult r = Cli({"report", "--json", path});
  EXPECT_EQ(r.err, hint);
  EXPECT_EQ(ParsedJson(r.out)["backupLba"], 409599);
}

TEST(CliPlan, ErrorsAndUsage) {
  DiskImage gpt(128ull << 20), mbr(16ull << 20), badCrc(16ull << 20);
  gpt.WriteGpt({{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 12 * u, 17 * u - 1, "esp"}});
  mbr.WriteMbr({{0x07, 2048, 8192}});
  badCrc.WriteGpt({{kEsp, 2048, 4095, "esp"}});
  badCrc.Write(512 + 16, {0, 0, 0, 0});
  // No backup to rebuild the primary from (the tidy would rebuild it first
  // from a valid one, and the plan is then the drive's as rebuilt).
  badCrc.Write(badCrc.LastLba() * 512, std::vector<uint8_t>(512));
  const std::string kMissing = "/nonexistent/quillet-drive";
  const CliCase cases[] = {
      {"drive does not open",
       {"plan", "--margin", "1", kMissing},
       1,
       "",
       "Error: 物理ドライブのオープンに失敗しました。\nNo such file or directory\n試したデバイス: " + kMissing + "\n"},
      {"table does not load",
       {"plan", "--margin", "1", "--json", badCrc.Path()},
       1,
       "",
       "Error: GPTのCRCが不正です。\n"},
      // A bad value is a usage error, refused before the drive is opened.
      {"margin above 100", {"plan", "--margin", "101", gpt.Path()}, 2, "", "quillet-cli: bad margin: 101 (0 to 100)"},
      {"margin not a number",
       {"plan", "--margin", "1MB", "--json", gpt.Path()},
       2,
       "",
       "quillet-cli: bad margin: 1MB (0 to 100)"},
      {"tidy not offered", {"plan", "--margin", "1", mbr.Path()}, 3, "このドライブは整理の対象ではありません。\n", ""},
      {"no margin", {"plan", gpt.Path()}, 2, "", "quillet-cli: plan needs --margin MB"},
      {"no path", {"plan", "--margin", "1"}, 2, "", "quillet-cli: plan takes one PATH"},
      {"margin without a value", {"plan", gpt.Path(), "--margin"}, 2, "", "quillet-cli: --margin needs a value"},
      {"--json with tidy",
       {"tidy", "--json", "--margin", "1", gpt.Path()},
       2,
       "",
       "quillet-cli: --json goes with list, report and plan"},
  };
  for (const CliCase& c : cases) ExpectCliCase(c);
  // A script that asks for JSON gets an object even when there is no plan.
  const CommandResult none = Cli({"plan", "--margin", "1", "--json", mbr.Path()});
  EXPECT_EQ(none.exitCode, 3);
  const nlohmann::json j = ParsedJson(none.out);
  EXPECT_EQ(j["tidyOffered"], false);
  EXPECT_TRUE(j["moves"].empty());
  EXPECT_EQ(j["renumbered"], nlohmann::json::array());
}

}  // namespace
}  // namespace quillet::test
