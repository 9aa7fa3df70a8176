// The button "整理": the margin text, the confirmation, the margin in sectors
// and what a run that moves nothing leaves behind.
#include <gtest/gtest.h>

#include <cstring>

#include "disk_image.h"
#include "gpt/entry_order.h"
#include "res/messages.h"
#include "test_dialog.h"
#include "tidy_checks.h"
#include "write/gpt_rewrite.h"

namespace quillet::test {
namespace {

// A Windows layout with nothing to move: the ESP at the first 1 MiB boundary
// and no room at the end worth using.
void MakeTidyImage(DiskImage& img) {
  const uint64_t v = img.MiB(1);
  img.WriteGpt({{kEsp, v, 2 * v - 1, "esp"}, {kBasicData, 2 * v, 6 * v - 1, "data"}});
  img.FillPattern(v, 5 * v, 4);
}

TEST(OnTidy, MarginTextMustBeZeroToHundredInPlainDigits) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"0", true},
      {"100", true},
      {"57", true},
      {"101", false},
      {"", false},
      {"010", false},
      {"00", false},
      {" 1", false},
      {"1 ", false},
      {"+1", false},
      {"-0", false},
      {"-1", false},
      {"10MB", false},
      {"１０", false},
      {"4294967396", false},
      {"4294967295", false},
      {"9999999999999999999999", false},
      {"1\n", false},
  };
  DiskImage img(8ull << 20);
  MakeTidyImage(img);
  const auto imageBefore = img.ReadSectors(0, img.TotalSectors());
  TestDialog d({img.Path()});
  d.core.OnInitDialog();
  ASSERT_TRUE(d.tidyEnabled());
  d.dialog().marginSectors = 12345;
  const int writes = d.faulty.Count(DriveCall::Write);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "margin \"" << c.text << "\"");
    d.ui.SetControlText(kIdMarginList, c.text);
    d.ui.FocusControl(0);
    d.ui.Clear();
    d.ui.answers = {MessageAnswer::Cancel};
    d.core.OnTidy();
    ASSERT_EQ(d.ui.messages.size(), 1u);
    const RecordedMessage& m = d.ui.messages[0];
    if (c.valid) {
      EXPECT_EQ(m.text, text::kConfirmTidy);
      EXPECT_EQ(m.caption, text::kCaptionQuestion);
      EXPECT_EQ(m.buttons, MessageButtons::OkCancel);
      EXPECT_EQ(m.icon, MessageIcon::Question);
      EXPECT_EQ(d.ui.Focused(), kIdTidy);  // back where the user was
    } else {
      EXPECT_EQ(m.text, text::kMarginInvalid);
      EXPECT_EQ(m.caption, text::kCaptionError);
      EXPECT_EQ(m.buttons, MessageButtons::Ok);
      EXPECT_EQ(d.ui.Focused(), kIdMarginList);
    }
  }
  // Neither a refused margin nor Cancel changes anything.
  EXPECT_EQ(d.dialog().marginSectors, 12345u);
  EXPECT_FALSE(d.dialog().rebootPending);
  EXPECT_EQ(d.faulty.Count(DriveCall::Write), writes);
  EXPECT_TRUE(img.ReadSectors(0, img.TotalSectors()) == imageBefore);
  d.ui.Clear();
  d.core.OnDestroy();
  EXPECT_TRUE(d.ui.messages.empty());
}

// "50" is 50 MiB in sectors of either size; a run that finds nothing to move
// warns, writes nothing and arms no restart reminder.
TEST(OnTidy, MarginInSectorsAndNothingToMove) {
  for (const auto& [sectorSize, sectors] : {std::pair<uint32_t, uint32_t>{512, 102400}, {4096, 12800}}) {
    SCOPED_TRACE(sectorSize);
    DiskImage img(8ull << 20, sectorSize);
    MakeTidyImage(img);
    const auto imageBefore = img.ReadSectors(0, img.TotalSectors());
    TestDialog d({img.Path()}, sectorSize);
    d.core.OnInitDialog();
    ASSERT_TRUE(d.tidyEnabled()) << d.report();
    d.ui.SetControlText(kIdMarginList, "50");
    d.ui.Clear();
    d.faulty.ClearLog();
    d.core.OnTidy();
    EXPECT_EQ(d.dialog().marginSectors, sectors);
    ASSERT_EQ(d.ui.Texts(), (std::vector<std::string>{text::kConfirmTidy, text::kNothingChanged}));
    EXPECT_EQ(d.ui.messages[1].caption, text::kCaptionWarning);
    EXPECT_FALSE(d.dialog().rebootPending);
    for (const auto& r : d.faulty.Log()) EXPECT_NE(r.call, DriveCall::Write);
    EXPECT_TRUE(img.ReadSectors(0, img.TotalSectors()) == imageBefore);
    d.ui.Clear();
    d.core.OnDestroy();
    EXPECT_TRUE(d.ui.messages.empty());
  }
}

TEST(OnTidy, WithoutALoadedDriveOnlyTheFirstMessage) {
  TestDialog d({"/nonexistent/quillet-drive"});
  d.core.OnInitDialog();
  d.ui.SetControlText(kIdMarginList, "garbage");
  d.ui.Clear();
  d.core.OnTidy();
  ASSERT_EQ(d.ui.Texts(), std::vector<std::string>{text::kNoBootSector});
  EXPECT_EQ(d.ui.messages[0].caption, text::kCaptionError);
}

// The exchange sort by StartingLBA: filled slots in ascending order; two
// equal starts are never exchanged with each other, though the sort is not
// stable (200a 100a 200b 100b ends as 100a 100b 200b 200a); the first empty
// slot ends it.
TEST(SortEntriesByStart, AscendingUpToTheFirstEmptySlot) {
  struct Case {
    std::vector<uint64_t> starts;  // 0 leaves the slot empty
    std::vector<int> order;        // the tags of the filled slots afterwards, then the rest
  };
  const Case cases[] = {
      {{300, 200, 100}, {2, 1, 0}},
      {{100, 200, 300}, {0, 1, 2}},
      {{200, 100, 200, 100}, {1, 3, 2, 0}},
      {{300, 100, 0, 50}, {1, 0, -1, 3}},
  };
  for (const Case& c : cases) {
    std::vector<GptPartition> parts;
    for (size_t i = 0; i < c.starts.size(); ++i)
      if (c.starts[i] != 0) parts.push_back({kBasicData, c.starts[i], 0, "", int(i)});
    std::vector<uint8_t> entries = BuildEntryArray(parts);
    SortEntriesByStart(entries.data());
    for (size_t i = 0; i < c.order.size(); ++i)
      EXPECT_EQ(int(entries[i * gpt::kEntryBytes + gpt::kUniqueGuidOffset]) - 1, c.order[i]) << i;
  }
}

}  // namespace
}  // namespace quillet::test
