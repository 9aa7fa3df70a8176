// A tidy the user stops from the dialog, asked after each progress report
// of a move onto its own sectors (by way of a stop-over): the run stops at
// its next safe point, the box says so and which table rules, that table
// places every partition on its bytes, and a second tidy finishes the job.
// Past the run's last safe point the stop is not taken and the tidy is done.
#include <gtest/gtest.h>

#include "disk_image.h"
#include "res/messages.h"
#include "test_dialog.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

// The ESP 100 sectors above the boundary moves down to it, onto most of its
// own sectors, by way of a stop-over.
void WriteStopOverLayout(DiskImage& img) {
  img.WriteGpt({{kBasicData, 20 * u, 30 * u - 1, "data"}, {kEsp, u + 100, 6 * u + 106, "esp"}});
  img.FillPattern(20 * u, 10 * u, 20);
  img.FillPattern(u + 100, 5 * u + 7, 21);
}

const std::vector<Extent> kLoaded = {{0, 20 * u, 30 * u - 1}, {1, u + 100, 6 * u + 106}};
const std::vector<Extent> kTidied = {{1, u, 6 * u + 6}, {0, 20 * u, 30 * u - 1}};

// The texts of the boxes of one tidy with margin 0, the stop asked once
// `reports` progress reports were made (never when unset).
std::vector<std::string> Tidy(TestDialog& d, std::optional<size_t> reports) {
  d.ui.stopAfterReports = reports;
  d.ui.SetControlText(kIdMarginList, "0");
  d.ui.Clear();
  d.core.OnTidy();
  return d.ui.Texts();
}

// A tidy for each report: slow by what it needs.
using TidyStopAtEveryCall = ::testing::Test;

TEST_F(TidyStopAtEveryCall, AskedAfterAnyProgressReportStopsAtASafePointThatASecondTidyFinishes) {
  size_t reports = 0;
  {
    DiskImage img(32ull << 20);
    WriteStopOverLayout(img);
    TestDialog d({img.Path()});
    d.core.OnInitDialog();
    ASSERT_EQ(Tidy(d, std::nullopt), (std::vector<std::string>{text::kConfirmTidy, text::kTidyDone}));
    ASSERT_EQ(TableExtents(img), kTidied);
    reports = d.ui.progress.size();
    ASSERT_GT(reports, 2u);
  }
  int asLoaded = 0, intermediate = 0, done = 0;
  for (size_t after = 0; after <= reports; ++after) {
    SCOPED_TRACE("stop asked after " + std::to_string(after) + " of " + std::to_string(reports) + " reports");
    DiskImage img(32ull << 20);
    WriteStopOverLayout(img);
    const PartitionBytes before = SnapshotPartitions(img);
    TestDialog d({img.Path()});
    d.core.OnInitDialog();
    const std::vector<std::string> texts = Tidy(d, after);
    ASSERT_EQ(texts.size(), 2u);
    const TableOnDisk table = ReadTable(img);
    EXPECT_TRUE(table.primaryValid && table.backupValid && table.entries == table.backupEntries);
    ExpectPartitionsIntact(img, table.entries, before);
    // Only a run that ends with its final table gives the places it
    // vacated back to the image; a stopped one leaves them as they are.
    if (texts[1] == text::kTidyDone) {
      EXPECT_EQ(TableExtents(img), kTidied);
      EXPECT_GT(d.faulty.Count(DriveCall::Discard), 0);
      ++done;
      continue;
    }
    EXPECT_EQ(d.faulty.Count(DriveCall::Discard), 0) << "a stopped run gave room back";
    EXPECT_EQ(done, 0) << "stopped after an earlier stop was not taken";
    EXPECT_EQ(d.ui.messages[1].caption, text::kCaptionWarning);
    if (texts[1].starts_with(std::string(text::kTidyStopped) + "\n" + text::kTableAsLoaded)) {
      EXPECT_EQ(TableExtents(img), kLoaded);
      ++asLoaded;
    } else if (texts[1].starts_with(std::string(text::kTidyStopped) + "\n" + text::kTableIntermediate)) {
      const std::vector<Extent> now = TableExtents(img);
      EXPECT_TRUE(now != kLoaded && now != kTidied);
      ++intermediate;
    } else {
      ADD_FAILURE() << "neither done nor stopped with the table that rules: " << texts[1];
    }
    // The tidy is offered on the drive as it now is, and finishes the job.
    TestDialog again({img.Path()});
    again.core.OnInitDialog();
    ASSERT_TRUE(again.tidyEnabled());
    EXPECT_EQ(Tidy(again, std::nullopt), (std::vector<std::string>{text::kConfirmTidy, text::kTidyDone}));
    EXPECT_EQ(TableExtents(img), kTidied);
    ExpectPartitionsIntact(img, before);
  }
  // Before the first hop's end the table as loaded rules; from the table
  // naming the stop-over to the second hop, that table; from the second hop
  // on there is no safe point left.
  EXPECT_GT(asLoaded, 0);
  EXPECT_GT(intermediate, 0);
  EXPECT_GT(done, 0);
}

}  // namespace
}  // namespace quillet::test
