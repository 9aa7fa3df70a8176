// quillet-cli on a real qcow2 image, served by the qemu-nbd it starts: the
// report and report --json name the format and otherwise say what they say
// of the raw image it was converted from, and the tidy's question names the
// image on the line above it.
#include <gtest/gtest.h>

#include "cli_cases.h"
#include "common/text.h"
#include "disk_image.h"
#include "json_text.h"
#include "res/messages.h"
#include "temp_folder.h"

namespace quillet::test {
namespace {

using nlohmann::json;

// A Windows layout with room at the end, raw, and the same bytes in qcow2.
struct RawAndQcow2 {
  RawAndQcow2() : raw(192ull << 20), qcow2(folder.Path() + "/win.qcow2") {
    raw.WriteGpt({{kEsp, 2048, 22527, "EFI system partition"},
                  {kMsr, 22528, 30719, "Microsoft reserved partition"},
                  {kBasicData, 30720, 79871, "Basic data partition"},
                  {kOem, 79872, 81919, "回復"}});
    const CommandResult made = RunCommand({"qemu-img", "convert", "-f", "raw", "-O", "qcow2", raw.Path(), qcow2});
    EXPECT_EQ(made.exitCode, 0) << made.err;
  }
  TempFolder folder;
  DiskImage raw;
  std::string qcow2;
};

TEST(CliImageFormat, ReportOfAQcow2IsTheRawImagesWithItsFormat) {
  RawAndQcow2 d;
  const CommandResult raw = Cli({"report", d.raw.Path()}), image = Cli({"report", d.qcow2});
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  ASSERT_EQ(image.exitCode, 0) << image.err;
  EXPECT_EQ(raw.out.find("イメージ形式"), std::string::npos);
  EXPECT_EQ(image.out, Format(text::kReportImageFormat, "qcow2") + "\n" + raw.out);
  EXPECT_EQ(image.err, raw.err);

  json rawJson = ParsedJson(Cli({"report", "--json", d.raw.Path()}).out);
  json imageJson = ParsedJson(Cli({"report", "--json", d.qcow2}).out);
  EXPECT_EQ(rawJson["imageFormat"], "raw");
  EXPECT_EQ(imageJson["imageFormat"], "qcow2");
  EXPECT_EQ(imageJson["path"], d.qcow2);
  imageJson["imageFormat"] = "raw";
  imageJson["path"] = d.raw.Path();
  EXPECT_EQ(imageJson, rawJson);
}

TEST(CliImageFormat, TheTidysQuestionNamesTheImage) {
  RawAndQcow2 d;
  const CommandResult tidy = Cli({"tidy", "--margin", "1", "--yes", "--no-backup", d.qcow2});
  ASSERT_EQ(tidy.exitCode, 0) << tidy.err;
  const std::string question = std::string(text::kCaptionQuestion) + ": " + text::kConfirmTidy;
  EXPECT_NE(tidy.err.find(d.qcow2 + "  192 MiB  " + Format(text::kDriveImageOf, "qcow2") + "\n" + question),
            std::string::npos)
      << tidy.err;
  const CommandResult raw = Cli({"tidy", "--margin", "1", "--yes", "--no-backup", d.raw.Path()});
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_EQ(raw.err.find(Format(text::kDriveImageOf, "")), std::string::npos) << raw.err;
  EXPECT_NE(raw.err.find(question), std::string::npos) << raw.err;
}

}  // namespace
}  // namespace quillet::test
