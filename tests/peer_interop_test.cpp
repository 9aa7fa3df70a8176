// Tables written by real partitioning tools (sgdisk from gdisk, sfdisk from
// util-linux) are reported with the extents and names those tools print.
#include <gtest/gtest.h>

#include <regex>

#include "case_name.h"
#include "common/text.h"
#include "disk_image.h"
#include "loop_device.h"
#include "run_command.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

struct PeerPartition {
  const char* peerType;  // as the tool takes it
  const char* name;      // GPT only
  int mib;
  const char* typeName;  // in the report; nullptr for an unknown GPT type
};

// Chooses both the command that writes the table and the one that reads it back. SfdiskGpt and
// SfdiskDos run the same program and differ in the label line of the script.
enum class Tool { Sgdisk, SfdiskGpt, SfdiskDos };

struct PeerCase {
  const char* label;
  Tool tool;
  uint32_t sectorSize;  // 4096 needs a loop device
  // The partitions are created in this order, so an index here is also the partition's slot.
  // ExpectedReport looks up type names that way.
  std::vector<PeerPartition> parts;
  bool windowsListing;  // "[GPT]" and the tidy offered
};

// A partition as the tool itself reports it.
struct PeerView {
  // Counted from 0, while both tools count from 1; the two Ask functions subtract the one.
  int slot;
  uint64_t start, count;
  std::string name;
};

// Runs sgdisk once for each partition number from 1 to `partitions` and picks three lines out of
// its text. The number must match what Partition created, as nothing here finds out how many there
// are.
std::vector<PeerView> AskSgdisk(const std::string& device, size_t partitions) {
  std::vector<PeerView> views;
  for (size_t i = 1; i <= partitions; ++i) {
    const CommandResult r = RunCommand({"sgdisk", "-i", std::to_string(i), device});
    std::smatch first, last, name;
    EXPECT_TRUE(std::regex_search(r.out, first, std::regex("First sector: (\\d+)"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, last, std::regex("Last sector: (\\d+)"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, name, std::regex("Partition name: '(.*)'"))) << r.out;
    // EXPECT_TRUE records a failed search but goes on, and std::stoull throws on the empty text of
    // a missing match. Returning the short list instead lets the size check in CheckPeerCase end
    // the case.
    if (first.empty() || last.empty() || name.empty()) return views;
    const uint64_t start = std::stoull(first[1]);
    // The last sector is inclusive, hence the added one: sectors 2048 to 22527 are 20480 sectors.
    views.push_back({int(i) - 1, start, std::stoull(last[1]) - start + 1, name[1]});
  }
  return views;
}

// sfdisk writes the bytes of a name outside ASCII as \xHH.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound makes sure both hex digits are there; a cut-off escape at the end of the text is
    // copied as it stands. For \xE5 the two digits become the single byte 0xE5, and i moves on by
    // 3 here and by 1 in the loop, past all four characters.
    if (text.compare(i, 2, "\\x") == 0 && i + 3 < text.size()) {
      out += char(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<PeerView> AskSfdisk(const std::string& device) {
  const CommandResult r = RunCommand({"sfdisk", "--dump", device});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<PeerView> views;
  // Matched against what follows the device path. The optional p is the separator put before the
  // number when a device's name ends in a digit, as in loop0p1. The name group is optional because
  // MBR lines carry none; m[4] is then empty.
  const std::regex line(R"re(^p?(\d+) : start= *(\d+), size= *(\d+),.*?(?:name="([^"]*)")?$)re");
  size_t at = 0;
  for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string text = r.out.substr(at, end - at);
    std::smatch m;
    // The dump opens with header lines such as the label; only lines that begin with the device
    // path describe partitions.
    if (text.rfind(device, 0) != 0) continue;
    const std::string rest = text.substr(device.size());
    if (!std::regex_match(rest, m, line)) continue;
    views.push_back({std::stoi(m[1]) - 1, std::stoull(m[2]), std::stoull(m[3]), Unescape(m[4])});
  }
  return views;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this function only, and
// the caller goes on to its next statement.
void Partition(const PeerCase& c, const std::string& device) {
  if (c.tool == Tool::Sgdisk) {
    std::vector<std::string> args = {"sgdisk"};
    for (size_t i = 0; i < c.parts.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      // A start of 0 lets sgdisk choose the first sector. The first entry of kWindows becomes -n
      // 1:0:+10M, -t 1:EF00 and -c with 1: before the name.
      args.insert(args.end(), {"-n", n + ":0:+" + std::to_string(c.parts[i].mib) + "M", "-t",
                               n + ":" + c.parts[i].peerType, "-c", n + ":" + c.parts[i].name});
    }
    args.push_back(device);
    const CommandResult r = RunCommand(args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    return;
  }
  // One line per partition, without a start, so sfdisk places them one after another. MBR entries
  // have no field for a name, so the name is written for GPT only.
  std::string script = c.tool == Tool::SfdiskGpt ? "label: gpt\n" : "label: dos\n";
  for (const auto& p : c.parts) {
    script += "size=" + std::to_string(p.mib) + "MiB, type=" + p.peerType;
    if (c.tool == Tool::SfdiskGpt) script += std::string(", name=\"") + p.name + "\"";
    script += "\n";
  }
  // The two --no options keep sfdisk from checking whether the device is in use and from telling
  // the kernel about the new table.
  const CommandResult r = RunCommand({"sfdisk", "--quiet", "--no-reread", "--no-tell-kernel", device}, script);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
}

// The report those views should give: type names from the case, extents and
// names as the tool printed them, sizes in whole MiB.
std::string ExpectedReport(const PeerCase& c, const std::vector<PeerView>& views) {
  // A GPT drive without the Windows listing gets no heading at all, so its report begins with the
  // first partition.
  std::string report = c.tool == Tool::SfdiskDos ? "[MBR]\r\n" : c.windowsListing ? "[GPT]\r\n" : "";
  for (const auto& v : views) {
    // Logical partitions are numbered from 5, which is slot 4. In the "sfdisk MBR" case the swap
    // partition comes after the extended one, so it is read back by sfdisk but left out here.
    if (c.tool == Tool::SfdiskDos && v.slot >= 4) continue;  // logical partitions are not in the MBR table
    const char* typeName = c.parts[size_t(v.slot)].typeName;
    const uint64_t last = v.start + v.count - 1;
    // 20480 sectors of 512 bytes give 10, as do 2560 sectors of 4096. A remainder below one MiB is
    // dropped.
    const unsigned mb = unsigned(v.count * c.sectorSize / (1024 * 1024));
    if (c.tool == Tool::SfdiskDos) {
      // MBR start and size fields are 32 bits wide, so unsigned holds them. The type stands after
      // the arrow here, where a GPT line has the partition's name.
      report += Format("%d:%u,%u(%uMB)=>%s\r\n", v.slot, unsigned(v.start), unsigned(last), mb, typeName);
    } else if (!typeName) {
      report += Format("%d:<unknown partiton>\r\n", v.slot);
    } else {
      report += Format("%d:%s %llu,%llu(%uMB)=>%s\r\n", v.slot, typeName, (unsigned long long)v.start,
                       (unsigned long long)last, mb, v.name.c_str());
    }
  }
  return report;
}

// Partitions `device` (the image itself, or a loop device over it) with the
// tool and compares the report with what the tool prints.
void CheckPeerCase(const PeerCase& c, const std::string& device) {
  SCOPED_TRACE(c.label);
  Partition(c, device);
  const std::vector<PeerView> views = c.tool == Tool::Sgdisk ? AskSgdisk(device, c.parts.size()) : AskSfdisk(device);
  // More views than parts are accepted, fewer are not: the expected report is built from the views
  // alone and would silently lack the missing partitions.
  ASSERT_GE(views.size(), c.parts.size());

  TestDialog d({device}, c.sectorSize);
  d.core.OnInitDialog();
  // A message during loading ends the case with its text, which says more than a mismatch of
  // reports would.
  ASSERT_TRUE(d.ui.messages.empty()) << d.ui.messages[0].text;
  EXPECT_EQ(d.state().sectorSize, c.sectorSize);
  EXPECT_EQ(d.report(), ExpectedReport(c, views));
  EXPECT_EQ(d.tidyEnabled(), c.windowsListing && c.tool != Tool::SfdiskDos);
}

// Sizes add up to 54 MiB, which must stay below the 64 MiB images with room for both GPT copies
// and alignment. The last name is outside ASCII, to cover how names are decoded.
const std::vector<PeerPartition> kWindows = {
    {"EF00", "EFI system partition", 10, "EFIシステムパーティション"},
    {"0C01", "Microsoft reserved partition", 16, "Windows 予約されたパーティション"},
    {"0700", "Basic data partition", 20, "Windows データパーティション"},
    {"2700", "回復", 8, "Windows OEMパーティション"},
};
// The same four types and sizes as kWindows, given as GUIDs for sfdisk. The Japanese names come
// back from its dump escaped, so they exercise Unescape.
const std::vector<PeerPartition> kWindowsByGuid = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI", 10, "EFIシステムパーティション"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "MSR", 16, "Windows 予約されたパーティション"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "データ", 20, "Windows データパーティション"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "回復パーティション", 8, "Windows OEMパーティション"},
};

// Names the case in ctest's listing.
void PrintTo(const PeerCase& c, std::ostream* out) { *out << c.label; }
// GoogleTest takes only ASCII letters, digits and underscores in these names, while the labels
// hold spaces and commas.
std::string PeerCaseName(const ::testing::TestParamInfo<PeerCase>& info) { return CaseName(info.param.label); }

// The same ESP type GUID is expected with a "None " prefix in "sfdisk GPT, other types" but
// without it in kWindowsByGuid: the type name depends on the listing, not on the type alone. Cases
// with false also expect the tidy to be disabled.
const PeerCase kImageFileCases[] = {
    {"sgdisk, Windows types", Tool::Sgdisk, 512, kWindows, true},
    {"sgdisk, other types",
     Tool::Sgdisk,
     512,
     {{"EF02", "BIOS boot partition", 1, "None bios_grub"},
      {"8200", "swap", 4, "Linux スワップパーティション"},
      {"0700", "共有データ", 8, "Windows データパーティション"},
      {"8300", "root", 8, nullptr},
      {"A503", "ufs", 2, "FreeBSD UFSパーティション"}},
     false},
    {"sfdisk GPT, Windows types", Tool::SfdiskGpt, 512, kWindowsByGuid, true},
    {"sfdisk GPT, other types",
     Tool::SfdiskGpt,
     512,
     {{"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "ESP", 10, "None EFIシステムパーティション"},
      {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "linux", 8, nullptr},
      {"6A898CC3-1DD2-11B2-99A6-080020736631", "zfs", 4, "macOS ZFS"}},
     false},
    {"sfdisk MBR",
     Tool::SfdiskDos,
     512,
     {{"7", "", 10, "HPFS / NTFS / exFAT"},
      {"c", "", 8, "FAT32（LBA対応）"},
      {"83", "", 6, "ext2などのLinuxファイルシステム"},
      {"5", "", 20, "拡張DOS領域"},
      {"82", "", 4, "Linux スワップパーティション"}},
     false},
};

class PeerInteropImageFile : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerInteropImageFile, PartitionedByTheToolIsReportedAsTheToolSeesIt) {
  DiskImage img(64ull << 20);
  CheckPeerCase(GetParam(), img.Path());
}

INSTANTIATE_TEST_SUITE_P(PeerInterop, PeerInteropImageFile, ::testing::ValuesIn(kImageFileCases), PeerCaseName);

// The tools take an image file for a drive of 512-byte sectors; other sizes
// need a block device.
TEST(PeerInteropOnLoopDevice, LoopDevicesWith4096ByteSectorsPartitionedByTheTools) {
  // Skips rather than fails where loop devices cannot be used, and shows the reason.
  if (const std::string why = LoopDevice::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const PeerCase cases[] = {
      {"sgdisk", Tool::Sgdisk, 4096, kWindows, true},
      {"sfdisk GPT", Tool::SfdiskGpt, 4096, kWindowsByGuid, true},
      {"sfdisk MBR",
       Tool::SfdiskDos,
       4096,
       {{"7", "", 10, "HPFS / NTFS / exFAT"}, {"ef", "", 8, "EFIシステムパーティション(FAT12/FAT16/FAT32)"}},
       false},
  };
  // Each case starts on a fresh image. The loop device is declared after the image and so
  // destroyed before it. An ASSERT failing in CheckPeerCase returns from that call only, so the
  // remaining cases still run.
  for (const auto& c : cases) {
    DiskImage img(64ull << 20, 4096);
    LoopDevice loop(img.Path(), 4096);
    CheckPeerCase(c, loop.Path());
  }
}

}  // namespace
}  // namespace quillet::test
