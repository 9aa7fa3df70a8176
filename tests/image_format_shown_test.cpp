// A drive kept in a VM image format names it wherever the drive is named:
// the report's first line, the JSON forms, the question on a terminal, the
// dialog's drive line and its question. A device's and a raw image's output
// stays as it was, and apart from the format an image tells what a raw
// image with the same bytes tells.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "cli/console.h"
#include "cli/drive_report.h"
#include "cli/json_output.h"
#include "cli/list_command.h"
#include "common/text.h"
#include "disk_image.h"
#include "drive/drive_map.h"
#include "inspect/drive_loading.h"
#include "json_text.h"
#include "plan/tidy_preview.h"
#include "present/image_drive_line.h"
#include "res/messages.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

using nlohmann::json;

// What `run` writes to `stream` (std::cout or std::cerr).
template <class Run>
std::string Captured(std::ostream& stream, Run run) {
  std::ostringstream out;
  std::streambuf* const was = stream.rdbuf(out.rdbuf());
  run();
  stream.rdbuf(was);
  return out.str();
}

// Whether key `next` comes right after key `key` in the JSON text (the
// parsed value keeps no order).
bool KeyFollows(const std::string& text, const std::string& key, const std::string& next) {
  const size_t at = text.find("\"" + key + "\": ");
  const size_t line = text.find('\n', at);
  return at != std::string::npos && line != std::string::npos &&
         text.compare(text.find_first_not_of(' ', line + 1), next.size() + 2, "\"" + next + "\"") == 0;
}

// A Windows layout with room at the end, in memory.
std::unique_ptr<DiskImage> WindowsImage() {
  auto img = std::make_unique<DiskImage>(192ull << 20, 512, Backing::Memory);
  img->WriteGpt({{kEsp, 2048, 22527, "EFI system partition"},
                 {kMsr, 22528, 30719, "Microsoft reserved partition"},
                 {kBasicData, 30720, 79871, "Basic data partition"},
                 {kOem, 79872, 81919, "回復"}});
  return img;
}

// The same drive loaded as a raw image and as an image in `format`.
struct RawAndImage {
  explicit RawAndImage(const char* format)
      : img(WindowsImage()), rawOpener(img->MemoryOpener()), imageOpener(img->MemoryOpener(format)) {
    EXPECT_TRUE(LoadDrive(raw, *rawOpener, "win.img"));
    EXPECT_TRUE(LoadDrive(image, *imageOpener, "win.img"));
  }
  std::unique_ptr<DiskImage> img;
  std::unique_ptr<DriveOpener> rawOpener, imageOpener;
  DriveState raw, image;
};

class ImageFormatShown : public testing::TestWithParam<const char*> {};

TEST_P(ImageFormatShown, ReportLineBeforeTheSectorCountAndTheRestAsRaw) {
  RawAndImage d(GetParam());
  EXPECT_EQ(d.image.format, GetParam());
  EXPECT_EQ(d.raw.format, "");
  const std::string raw = Captured(std::cout, [&] { PrintReport(d.raw); });
  ASSERT_EQ(raw.rfind("全セクタ数 393216\n[GPT]\n", 0), 0u) << raw;
  EXPECT_EQ(Captured(std::cout, [&] { PrintReport(d.image); }),
            Format(text::kReportImageFormat, GetParam()) + "\n" + raw);
}

// "imageFormat" right after the path, before the sizes; every other key as
// the raw image's, in the same order.
TEST_P(ImageFormatShown, ReportJsonNamesTheFormatAndOtherwiseEqualsRaw) {
  RawAndImage d(GetParam());
  const std::string text = ReportJson(d.image, "win.img");
  EXPECT_TRUE(KeyFollows(text, "path", "imageFormat")) << text;
  json raw = ParsedJson(ReportJson(d.raw, "win.img")), image = ParsedJson(text);
  EXPECT_EQ(raw["imageFormat"], "raw");
  EXPECT_EQ(image["imageFormat"], GetParam());
  EXPECT_EQ(image["format"], "gpt");  // the table's format, as before
  image["imageFormat"] = "raw";
  EXPECT_EQ(image, raw);
}

TEST_P(ImageFormatShown, PlanJsonNamesTheFormatOfferedOrNot) {
  RawAndImage d(GetParam());
  const auto preview = std::make_unique<TidyPreview>(PreviewTidy(d.image, 2048));
  ASSERT_TRUE(preview->ChangesDrive());
  const std::string text = PlanJson(*preview, d.image.format);
  EXPECT_TRUE(KeyFollows(text, "tidyOffered", "imageFormat")) << text;
  json image = ParsedJson(text);
  const json raw = ParsedJson(PlanJson(*preview, d.raw.format));
  EXPECT_EQ(image["imageFormat"], GetParam());
  EXPECT_EQ(raw["imageFormat"], "raw");
  image["imageFormat"] = "raw";
  EXPECT_EQ(image, raw);
  EXPECT_EQ(ParsedJson(NoPlanJson(512, d.image.format))["imageFormat"], GetParam());
  EXPECT_EQ(ParsedJson(NoPlanJson(512, ""))["imageFormat"], "raw");
}

TEST_P(ImageFormatShown, ListJsonNamesTheFormat) {
  RawAndImage d(GetParam());
  for (const auto& [opener, word] : {std::pair{d.rawOpener.get(), "raw"}, std::pair{d.imageOpener.get(), GetParam()}}) {
    const std::string out =
        Captured(std::cout, [&] { EXPECT_EQ(ListDrives(DriveMap::FromPaths({"win.img"}), *opener, true), 0); });
    const json listed = ParsedJson(out);
    ASSERT_EQ(listed.size(), 1u) << out;
    EXPECT_EQ(listed[0]["imageFormat"], word);
    EXPECT_TRUE(KeyFollows(out, "path", "imageFormat")) << out;
    EXPECT_EQ(listed[0]["sizeBytes"], 192ull << 20);
  }
}

// On a terminal the question says which image the answer writes; a raw
// image's question stays as it was.
TEST_P(ImageFormatShown, TheQuestionNamesTheImage) {
  RawAndImage d(GetParam());
  const std::string line = "win.img  192 MiB  " + Format(text::kDriveImageOf, GetParam());
  EXPECT_EQ(ImageDriveLine(d.image), line);
  EXPECT_EQ(ImageDriveLine(d.raw), "");
  const std::string question = std::string(text::kCaptionQuestion) + ": " + text::kConfirmTidy + " [y/N] y\n";
  for (const DriveState* s : {&d.raw, &d.image}) {
    Console console(Console::ConfirmPolicy::AlwaysOk);
    console.AskAbout(ImageDriveLine(*s));
    const std::string asked =
        Captured(std::cerr, [&] { EXPECT_TRUE(console.Ask(text::kCaptionQuestion, text::kConfirmTidy)); });
    EXPECT_EQ(asked, s == &d.image ? line + "\n" + question : question);
  }
}

// What the command line tells, the dialog tells too: the drive line, the
// report copied under it, and the tidy's question under its text.
TEST_P(ImageFormatShown, TheDialogNamesTheFormatWhereItNamesTheDrive) {
  const std::unique_ptr<DiskImage> img = WindowsImage();
  TestDialog d(*img, GetParam());
  d.core.OnInitDialog();
  const std::string line = img->Path() + "  192 MiB  " + Format(text::kDriveImageOf, GetParam());
  EXPECT_EQ(d.ui.ControlText(kIdDriveName), line);
  d.core.OnCopyReport();
  EXPECT_EQ(d.ui.clipboard, line + "\r\n" + d.report());
  d.ui.answers = {MessageAnswer::Cancel};
  d.ui.SetControlText(kIdMarginList, "1");
  d.core.OnTidy();
  ASSERT_FALSE(d.ui.messages.empty());
  EXPECT_EQ(d.ui.messages[0].text, text::kConfirmTidy);
  EXPECT_EQ(d.ui.messages[0].informative, line);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageFormatShown, testing::Values("qcow2", "vpc"));

}  // namespace
}  // namespace quillet::test
