// What a load found beside the report is told alike by both front ends: the
// dialog's notice line (and its error box, after a load that failed) holds
// every line the command line tells on standard error for the same drive.
// Only the hint for a broken primary is the dialog's own, whose 整理
// rebuilds it, and its notice line says the report is the backup's.
#include <gtest/gtest.h>

#include <functional>

#include "cli_cases.h"
#include "common/byte_order.h"
#include "disk_image.h"
#include "gpt/disk_layout.h"
#include "res/messages.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

using ull = unsigned long long;
constexpr uint64_t kImageBytes = 24ull << 20;
constexpr uint64_t kOldLast = kImageBytes / 512 - 1;

// Data first, the ESP behind it: the tidy is offered.
void WriteTable(DiskImage& img) {
  const auto M = [](uint64_t mib) { return MiBSectors(mib, 512); };
  img.WriteGpt(
      {{kBasicData, M(8), M(18) - 1, "data"}, {kEsp, M(18), M(20) - 1, "esp"}, {kOem, M(20), M(23) - 1, "oem"}});
}

void BreakPrimary(DiskImage& img) {
  std::vector<uint8_t> header = img.ReadSectors(1, 1);
  header[gpt::kDiskGuidOffset] ^= 0xff;
  img.Write(512, header);
}

void ClearOldBackup(DiskImage& img) { img.Write(kOldLast * 512, std::vector<uint8_t>(512)); }

std::string Space(ull mib) { return Format(text::kSpaceBehindBackupNotice, mib); }

struct NoticeCase {
  const char* label;
  std::function<void(DiskImage&)> change;
  std::vector<std::string> notices;
  const char* command;          // the command that tells them all
  std::string dialogHint = {};  // in the dialog, in place of the first notice
};

TEST(LoadNotices, TheDialogTellsWhatTheCommandLineTells) {
  const std::string hintBeforeEnd = Format(text::kPrimaryBrokenBackupBeforeEndValid, ull(kOldLast));
  const std::string tidyHintBeforeEnd = Format(text::kPrimaryBrokenBackupBeforeEndValidTidy, ull(kOldLast));
  const NoticeCase cases[] = {
      {"in order", [](DiskImage&) {}, {}, "report"},
      {"backup missing", ClearOldBackup, {text::kBackupGptMissing}, "report"},
      {"grown", [](DiskImage& img) { img.Grow(kImageBytes + (64ull << 20)); }, {Space(64)}, "report"},
      // Under a MiB behind the backup still has it moved.
      {"grown by less than a MiB", [](DiskImage& img) { img.Grow(kImageBytes + 51200); }, {Space(0)}, "report"},
      {"grown, the old backup cleared",
       [](DiskImage& img) {
         ClearOldBackup(img);
         img.Grow(kImageBytes + (64ull << 20));
       },
       {text::kBackupGptMissing, Space(64)},
       "report"},
      {"primary broken", BreakPrimary, {text::kPrimaryBrokenBackupValid}, "plan", text::kPrimaryBrokenBackupValidTidy},
      // The plan is made from the drive as the rebuild leaves it, whose
      // backup stands at the old end.
      {"primary broken, grown",
       [](DiskImage& img) {
         BreakPrimary(img);
         img.Grow(kImageBytes + (64ull << 20));
       },
       {hintBeforeEnd, Space(64)},
       "plan",
       tidyHintBeforeEnd},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.label);
    DiskImage img(kImageBytes);
    WriteTable(img);
    c.change(img);
    std::string lines, boxed, shown;
    for (size_t i = 0; i < c.notices.size(); ++i) {
      lines += c.notices[i] + "\n";
      const std::string line = i == 0 && !c.dialogHint.empty() ? c.dialogHint : c.notices[i];
      boxed += (boxed.empty() ? "" : "\n") + line;
      shown += (shown.empty() ? "" : "\n") + line;
      if (i == 0 && !c.dialogHint.empty()) shown += "\n" + std::string(text::kReportFromBackupNotice);
    }

    const CommandResult cli = Cli({c.command, "--margin", "0", img.Path()});
    const bool loads = c.command == std::string("report");
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_EQ(cli.err, (loads ? "" : "Error: " + std::string(text::kGptCrcInvalid) + "\n") + lines);

    TestDialog d({img.Path()});
    d.core.OnInitDialog();
    EXPECT_EQ(d.ui.ControlText(kIdLoadNotice), shown);
    if (loads) {
      EXPECT_TRUE(d.ui.messages.empty());
    } else {
      ASSERT_EQ(d.ui.messages.size(), 1u);
      EXPECT_EQ(d.ui.messages[0].text, std::string(text::kGptCrcInvalid) + "\n" + boxed);
    }
    EXPECT_TRUE(d.tidyEnabled());
  }
}

}  // namespace
}  // namespace quillet::test
