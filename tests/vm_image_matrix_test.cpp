// A VM disk image (qcow2, VMDK, VDI, VHDX, VHD) reads and tidies as the raw
// disk it holds: the report and the plan are the raw disk's, the tidied
// image holds what the tidied raw disk holds, the image stays sound for
// QEMU and keeps its internal snapshot, and the undo brings it back. The
// disk grew after its table was written, so its backup GPT is not at the
// end: the image was grown by qemu-img where the format allows it, else
// made from the grown raw disk.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "disk_image.h"
#include "json_text.h"
#include "res/messages.h"
#include "temp_folder.h"
#include "tidy_checks.h"
#include "tidy_rerun.h"
#include "vm_image.h"

namespace quillet::test {
namespace {

struct MatrixCase {
  const ImageFormat* format;
  uint32_t sectorSize;
};
void PrintTo(const MatrixCase& c, std::ostream* out) { *out << c.format->name << " " << c.sectorSize; }

// The JSON of an image and of its raw disk without the path and without
// the keys whose value names the image's format, so that they compare.
std::pair<nlohmann::json, nlohmann::json> Comparable(const std::string& ofImage, const std::string& ofRaw,
                                                     const std::string& format) {
  nlohmann::json image = ParsedJson(ofImage), raw = ParsedJson(ofRaw);
  std::vector<std::string> naming{"path"};
  for (auto it = image.begin(); it != image.end(); ++it)
    if (it->is_string() && it->get<std::string>() == format) naming.push_back(it.key());
  for (const std::string& key : naming) {
    image.erase(key);
    raw.erase(key);
  }
  return {image, raw};
}

// The same for text: the image's lines that name its format, and on the
// raw disk's side those lines as they would name a raw image, if shown.
std::pair<std::string, std::string> ComparableText(const std::string& ofImage, const std::string& ofRaw,
                                                   const std::string& format) {
  std::string raw = ofRaw;
  std::istringstream in(ofImage);
  for (std::string line; std::getline(in, line);) {
    if (line.find(format) == std::string::npos) continue;
    std::string asRaw = line;
    asRaw.replace(asRaw.find(format), format.size(), "raw");
    if (const size_t at = raw.find(asRaw + "\n"); at != std::string::npos) raw.erase(at, asRaw.size() + 1);
  }
  return {WithoutFormatLines(ofImage, format), raw};
}

// A raw image's plan as it reads for a format that keeps the room a tidy
// vacates (QEMU writes its zeros out): no place is given back.
std::string AsKeepingItsRoom(const std::string& ofRaw, bool json) {
  if (json) {
    nlohmann::json raw = ParsedJson(ofRaw);
    raw["discard"] = nlohmann::json::array();
    return raw.dump();
  }
  const std::string given =
      std::string(text::kPlanRoomGivenBack).substr(0, std::string(text::kPlanRoomGivenBack).find(':'));
  std::string kept;
  std::istringstream in(ofRaw);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(given, 0) != 0) kept += line + "\n";
  return kept;
}

using VmImageMatrixOnBigImage = ::testing::TestWithParam<MatrixCase>;

TEST_P(VmImageMatrixOnBigImage, ReadsTidiesAndUndoesAsItsRawDisk) {
  const ImageFormat& f = *GetParam().format;
  const uint32_t ss = GetParam().sectorSize;
  const auto cli = [ss](std::vector<std::string> args, const std::string& target) {
    return RunCli(QUILLET_CLI, std::move(args), ss, target);
  };
  TempFolder dir;
  const std::string image = dir.Path() + "/disk." + f.name;
  DiskImage raw(kMadeMiB << 20, ss);
  WriteMadeLayout(raw);
  GrowIntoImage(raw, f, image);
  ASSERT_EQ(VirtualSize(image), kGrownMiB << 20);
  ASSERT_FALSE(ReadTable(raw).backupValid) << "the backup GPT is still at the old end";
  const PartitionBytes before = SnapshotPartitions(raw);
  const std::vector<uint8_t> loaded = ReadTable(raw).entries;
  DiskImage original(kGrownMiB << 20, ss);
  ASSERT_EQ(WhereFilesDiffer(RawView(image, f.name, ss)->Path(), raw.Path()), "") << "the image as made";
  CopyImage(raw.Path(), original.Path());

  for (const std::vector<std::string>& command : {std::vector<std::string>{"report"},
                                                  {"report", "--json"},
                                                  {"plan", "--margin", "0"},
                                                  {"plan", "--margin", "0", "--json"}}) {
    const std::string what = command[0] + (command.back() == "--json" ? " --json" : "");
    const CommandResult ofImage = cli(command, image);
    const CommandResult ofRaw = cli(command, raw.Path());
    ASSERT_EQ(ofRaw.exitCode, 0) << what << ": " << ofRaw.err;
    const std::string rawOut =
        command[0] == "plan" && !f.givesRoomBack ? AsKeepingItsRoom(ofRaw.out, command.back() == "--json") : ofRaw.out;
    EXPECT_EQ(ofImage.exitCode, 0) << what << ": " << ofImage.err;
    if (command.back() == "--json") {
      if (ofImage.exitCode == 0) {
        const auto [shown, expected] = Comparable(ofImage.out, rawOut, f.name);
        EXPECT_EQ(shown, expected) << what;
      }
    } else {
      const auto [shown, expected] = ComparableText(ofImage.out, rawOut, f.name);
      EXPECT_EQ(shown, expected) << what;
    }
  }

  if (f.snapshots) QemuImg({"snapshot", "-c", "before", image});
  const std::string imageTable = dir.Path() + "/image.gpt", rawTable = dir.Path() + "/raw.gpt";
  const CommandResult rawTidy = cli({"tidy", "--margin", "0", "--yes", "--backup", rawTable}, raw.Path());
  ASSERT_EQ(rawTidy.exitCode, 0) << rawTidy.err;
  const CommandResult tidy = cli({"tidy", "--margin", "0", "--yes", "--backup", imageTable}, image);
  ASSERT_EQ(tidy.exitCode, 0) << tidy.err;
  const auto [tidyOut, rawTidyOut] = ComparableText(tidy.out, rawTidy.out, f.name);
  EXPECT_EQ(tidyOut, rawTidyOut);
  ASSERT_TRUE(ReadTable(raw).entries != loaded) << "the tidy of the raw disk changed nothing";
  const std::unique_ptr<DiskImage> tidied = RawView(image, f.name, ss);
  EXPECT_EQ(WhereDisksDiffer(*tidied, raw, original), "") << "the tidied image";
  if (f.checks) {
    EXPECT_EQ(CheckProblems(image, f.name, false), "") << "after the tidy";
  }
  if (f.snapshots) {
    EXPECT_NE(QemuImg({"snapshot", "-l", image}).find("before"), std::string::npos) << "the snapshot is gone";
    EXPECT_EQ(WhereFilesDiffer(RawView(image, f.name, ss, "before")->Path(), original.Path()), "")
        << "the snapshot changed";
  }

  const CommandResult rawUndo = cli({"undo", "--yes", rawTable}, raw.Path());
  ASSERT_EQ(rawUndo.exitCode, 0) << rawUndo.err;
  const CommandResult undo = cli({"undo", "--yes", imageTable}, image);
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  const std::unique_ptr<DiskImage> undone = RawView(image, f.name, ss);
  EXPECT_EQ(WhereDisksDiffer(*undone, raw, *tidied), "") << "the undone image";
  const TableOnDisk table = ReadTable(*undone);
  EXPECT_TRUE(table.primaryValid && table.backupValid);
  EXPECT_TRUE(table.entries == loaded && table.backupEntries == loaded) << "the undo's table is not the one loaded";
  EXPECT_EQ(WhereNotIntact(*undone, loaded, before), "");
  if (f.checks) {
    EXPECT_EQ(CheckProblems(image, f.name, false), "") << "after the undo";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, VmImageMatrixOnBigImage, ::testing::ValuesIn([] {
                           std::vector<MatrixCase> cases;
                           for (const ImageFormat& f : kImageFormats)
                             for (uint32_t ss : {512u, 4096u}) cases.push_back({&f, ss});
                           return cases;
                         }()),
                         [](const auto& info) {
                           return std::string(info.param.format->name) + "_" + std::to_string(info.param.sectorSize);
                         });

}  // namespace
}  // namespace quillet::test
