// quillet-cli's JSON read by a program: `report --json` against what sgdisk
// and sfdisk see in the same image, and `plan --json` against what the tidy
// then really does.
#include <gtest/gtest.h>

#include <regex>

#include "cli_cases.h"
#include "disk_image.h"
#include "guid_text.h"
#include "json_text.h"
#include "loop_device.h"
#include "res/messages.h"

namespace quillet::test {
namespace {

using nlohmann::json;
constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

json Parsed(const CommandResult& r) {
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ParsedJson(r.out);
}

// The first number after `label` in `text`.
uint64_t NumberAfter(const std::string& text, const std::string& label) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(text, m, std::regex(label + " *([0-9]+)"))) << label << " in:\n" << text;
  return m.empty() ? 0 : std::stoull(m[1]);
}

// Each partition of the report against `sgdisk -i` on `device`, and the
// disk's size and usable area against `sgdisk -p`.
void ExpectAsSgdiskSees(const json& report, const std::string& device) {
  const std::string table = ShellOutput("sgdisk -p " + device);
  EXPECT_EQ(report["totalSectors"], NumberAfter(table, "Disk [^\n]*:"));
  EXPECT_EQ(report["firstUsableLba"], NumberAfter(table, "First usable sector is"));
  EXPECT_EQ(report["lastUsableLba"], NumberAfter(table, "last usable sector is"));
  for (const json& p : report["partitions"]) {
    const int slot = p["slot"];
    SCOPED_TRACE(slot);
    const std::string info = ShellOutput("sgdisk -i " + std::to_string(slot + 1) + " " + device);
    EXPECT_NE(info.find("Partition GUID code: " + p["type"].get<std::string>() + " "), std::string::npos) << info;
    EXPECT_EQ(p["start"], NumberAfter(info, "First sector:"));
    EXPECT_EQ(p["end"], NumberAfter(info, "Last sector:"));
    EXPECT_NE(info.find("Partition name: '" + p["name"].get<std::string>() + "'"), std::string::npos) << info;
    const uint64_t bytes = NumberAfter(info, "Partition size:") * report["sectorSize"].get<uint64_t>();
    EXPECT_EQ(p["sizeMB"], bytes >> 20);
  }
}

// A Linux type puts the names in the general table; an unknown type has no name.
const Guid kUnknownType = GuidFromText("01234567-89AB-CDEF-0123-456789ABCDEF");

TEST(CliJson, GptReportIsWhatSgdiskSees) {
  DiskImage img(64ull << 20);
  img.WriteGpt({{kEsp, u, 11 * u - 1, "EFI system partition"},
                {kBasicData, 11 * u, 20 * u + 6, "データ"},
                {kLinuxFs, 30 * u, 40 * u - 1, "root", 5},
                {kUnknownType, 41 * u, 42 * u - 1, ""}});
  const json j = Parsed(Cli({"report", "--json", img.Path()}));
  EXPECT_EQ(j["path"], img.Path());
  EXPECT_EQ(j["sectorSize"], 512);
  EXPECT_EQ(j["format"], "gpt");
  EXPECT_EQ(j["tidyOffered"], false) << "a Linux partition: no tidy";
  EXPECT_EQ(j["backupLba"], img.LastLba());
  EXPECT_EQ(j["lastLba"], img.LastLba());
  EXPECT_FALSE(j.contains("tailRoom"));
  ASSERT_EQ(j["partitions"].size(), 4u);
  EXPECT_EQ(j["partitions"][2]["slot"], 5);
  EXPECT_EQ(j["partitions"][0]["type"], GuidToText(kEsp));
  EXPECT_TRUE(j["partitions"][0]["typeName"].is_string());
  EXPECT_TRUE(j["partitions"][3]["typeName"].is_null());
  ExpectAsSgdiskSees(j, img.Path());
}

// 4096-byte sectors: sgdisk reads the image through a loop device of that
// sector size; the tidy is offered and the room measured.
TEST(CliJsonOnLoopDevice, GptReportWith4096ByteSectorsIsWhatSgdiskSees) {
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DiskImage img(256ull << 20, 4096);
  img.WriteGpt({{kBasicData, 256, 2559, "data"}, {kEsp, 2560, 2815, "esp"}, {kOem, 3072, 3199, "oem"}});
  const json j = Parsed(Cli({"report", "--sector-size", "4096", "--json", img.Path()}));
  EXPECT_EQ(j["sectorSize"], 4096);
  EXPECT_EQ(j["tidyOffered"], true);
  EXPECT_EQ(j["partitions"][1]["typeName"], "EFIシステムパーティション");
  // From above the OEM partition to the 1 MiB boundary in front of the backup array.
  EXPECT_EQ(j["tailRoom"], (json{{"first", 3200}, {"last", 65535 - 255 - 1}, {"sectors", 65280 - 3200}}));
  LoopDevice loop(img.Path(), 4096);
  ExpectAsSgdiskSees(j, loop.Path());
}

TEST(CliJson, MbrReportIsWhatSfdiskSees) {
  DiskImage img(64ull << 20);
  ASSERT_EQ(Shell("printf 'start=2048, size=20480, type=7\\nstart=22528, size=4096, type=83\\n"
                  "start=30000, size=100, type=99\\n' | sfdisk -q " +
                  img.Path()),
            0);
  const json j = Parsed(Cli({"report", "--json", img.Path()}));
  EXPECT_EQ(j["format"], "mbr");
  EXPECT_EQ(j["tidyOffered"], false);
  EXPECT_FALSE(j.contains("backupLba"));
  const json peer = ParsedJson(ShellOutput("sfdisk --json " + img.Path()))["partitiontable"];
  ASSERT_EQ(j["partitions"].size(), peer["partitions"].size());
  for (size_t i = 0; i < peer["partitions"].size(); ++i) {
    const json &mine = j["partitions"][i], &theirs = peer["partitions"][i];
    SCOPED_TRACE(i);
    EXPECT_EQ(mine["slot"], i);
    EXPECT_EQ(mine["start"], theirs["start"]);
    EXPECT_EQ(mine["end"], theirs["start"].get<uint64_t>() + theirs["size"].get<uint64_t>() - 1);
    EXPECT_EQ(mine["type"], std::stoi(theirs["type"].get<std::string>(), nullptr, 16));
    EXPECT_TRUE(mine["name"].is_null());
  }
  EXPECT_EQ(j["partitions"][0]["typeName"], "HPFS / NTFS / exFAT");
  EXPECT_TRUE(j["partitions"][2]["typeName"].is_null()) << "type 0x99 has no name";
}

TEST(CliJson, EmptyImageAndLoadErrors) {
  DiskImage none(1 << 20), badCrc(16ull << 20);
  badCrc.WriteGpt({{kEsp, 2048, 4095, "esp"}});
  badCrc.Write(512 + 16, {0, 0, 0, 0});
  const json j = Parsed(Cli({"report", "--json", none.Path()}));
  EXPECT_EQ(j, (json{{"path", none.Path()},
                     {"imageFormat", "raw"},
                     {"sectorSize", 512},
                     {"totalSectors", 2048},
                     {"format", "none"},
                     {"partitions", json::array()},
                     {"tidyOffered", false}}));
  // Nothing on standard output; the backup at the end is sound, which a line says.
  ExpectCliCase({"table does not load",
                 {"report", "--json", badCrc.Path()},
                 1,
                 "",
                 "Error: GPTのCRCが不正です。\n" + std::string(text::kPrimaryBrokenBackupValid) + "\n"});
  ExpectCliCase(
      {"drive does not open",
       {"report", "--json", "/nonexistent/q"},
       1,
       "",
       "Error: 物理ドライブのオープンに失敗しました。\nNo such file or directory\n試したデバイス: /nonexistent/q\n"});
}

// The moves the plan names are where the tidy puts the partitions, read back
// with sfdisk; the partitions it keeps stay; a backup move ends where it said;
// the numbers it gives the renumbered partitions are sfdisk's then.
TEST(CliJson, PlanIsWhatTheTidyDoes) {
  struct Case {
    const char* label;
    uint64_t sizeBefore;
    uint64_t sizeAfter;  // the image grown to this
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"front and tail", 128ull << 20, 128ull << 20, {}},
      {"grown drive, backup moved", 128ull << 20, 200ull << 20, {}},
      // The option names the default and changes nothing.
      {"grown drive, the option given", 128ull << 20, 200ull << 20, {"--move-backup-to-end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiskImage img(c.sizeBefore);
    img.WriteGpt({{kBasicData, 8 * u, 12 * u - 1, "data"},
                  {kEsp, 12 * u, 17 * u + 6, "esp"},
                  {kOem, 18 * u, 19 * u + 99, "oem"}});
    ASSERT_EQ(Shell("truncate -s " + std::to_string(c.sizeAfter) + " " + img.Path()), 0);
    std::vector<std::string> args{"--margin", "1", img.Path()};
    args.insert(args.begin(), c.options.begin(), c.options.end());
    std::vector<std::string> plan = args, tidy = args;
    plan.insert(plan.begin(), {"plan", "--json"});
    tidy.insert(tidy.begin(), {"tidy", "--no-backup", "--yes"});
    const json j = Parsed(Cli(plan));
    EXPECT_EQ(j["moves"].size(), 2u);
    const json report = Parsed(Cli({"report", "--json", img.Path()}));
    ASSERT_EQ(Cli(tidy).exitCode, 0);

    const json after = ParsedJson(ShellOutput("sfdisk --json " + img.Path()))["partitiontable"];
    const auto byName = [&](const std::string& name) {
      for (const json& p : after["partitions"])
        if (p["name"] == name) return p;
      ADD_FAILURE() << name << " is gone";
      return json();
    };
    for (const json& m : j["moves"]) {
      const json p = byName(m["name"]);
      EXPECT_EQ(p["start"], m["to"]) << m;
      EXPECT_EQ(p["start"].get<uint64_t>() + p["size"].get<uint64_t>() - 1, m["toLast"]) << m;
      EXPECT_EQ(p["size"], m["sectors"]) << m;
    }
    EXPECT_EQ(byName("data")["start"], 8 * u);
    // Each partition whose number sfdisk now gives differs from the one the
    // report gave before is renumbered, with both numbers; no other is.
    json renumbered = json::array();
    for (const json& p : report["partitions"]) {
      // sfdisk puts a "p" between a path that ends in a digit and the number.
      const std::string node = byName(p["name"])["node"];
      const int number = std::stoi(node.substr(node.find_last_not_of("0123456789") + 1));
      if (number != p["partitionNumber"])
        renumbered.push_back(json{{"slot", p["slot"]},
                                  {"name", p["name"]},
                                  {"uniqueGuid", p["uniqueGuid"]},
                                  {"newSlot", number - 1},
                                  {"partitionNumber", {{"before", p["partitionNumber"]}, {"after", number}}}});
    }
    EXPECT_EQ(renumbered.size(), 2u) << "the ESP moved in front of the data";
    EXPECT_EQ(j["renumbered"], renumbered);
    const uint64_t lastLba = c.sizeAfter / 512 - 1;
    if (c.sizeAfter == c.sizeBefore) {
      EXPECT_TRUE(j["backup"].is_null());
    } else {
      EXPECT_EQ(j["backup"], (json{{"from", c.sizeBefore / 512 - 1}, {"to", lastLba}, {"found", "inStep"}}));
      EXPECT_EQ(after["lastlba"], lastLba - 33) << "the usable area reaches up to the new backup array";
    }
    EXPECT_EQ(ShellOutput("sgdisk -v " + img.Path() + " | grep -c 'No problems found'"), "1\n");
  }
}

}  // namespace
}  // namespace quillet::test
