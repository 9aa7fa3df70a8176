// Another program changes the drive while the confirmation waits: the tidy
// must notice before its first write, write nothing, say so, and show the
// drive as it is now.
#include <gtest/gtest.h>

#include <functional>

#include "disk_image.h"
#include "res/messages.h"
#include "run_command.h"
#include "test_dialog.h"
#include "tidy_checks.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

struct Change {
  const char* name;
  std::function<void(DiskImage&)> apply;
};
// Names the case in ctest's listing.
void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

const Change kChanges[] = {
    {"PartitionAddedWhereTheOemPartitionWouldGoAndFilled",
     [](DiskImage& img) {
       ASSERT_EQ(Shell("sgdisk -n 4:37M:+2M -t 4:0700 " + img.Path() + " >/dev/null"), 0);
       img.FillPattern(37 * u, 2 * u, 9);
     }},
    {"Sector0Zeroed", [](DiskImage& img) { img.Write(0, std::vector<uint8_t>(512, 0)); }},
    {"PartitionRenamed",
     [](DiskImage& img) { ASSERT_EQ(Shell("sgdisk -c 1:renamed " + img.Path() + " >/dev/null 2>&1"), 0); }},
    {"ImageGrown", [](DiskImage& img) { ASSERT_EQ(Shell("truncate -s +1M " + img.Path()), 0); }},
};

class DriveChanged : public ::testing::TestWithParam<Change> {};

TEST_P(DriveChanged, AfterTheLoadNothingIsWrittenAndTheDriveIsShownAsItIs) {
  const Change& change = GetParam();
  DiskImage img(40ull << 20);
  WriteFrontAndTailLayout(img);
  TestDialog d({img.Path()});
  d.core.OnInitDialog();
  ASSERT_TRUE(d.tidyEnabled());
  std::vector<uint8_t> changed;
  d.ui.whileAsking = [&] {
    change.apply(img);
    changed = img.Read(0, size_t(40) << 20);
  };
  d.ui.SetControlText(kIdMarginList, "0");
  d.ui.Clear();
  d.core.OnTidy();

  ASSERT_GE(d.ui.messages.size(), 2u);
  EXPECT_EQ(d.ui.messages[1].text, text::kDriveChangedSinceLoad);
  EXPECT_EQ(d.ui.messages[1].caption, text::kCaptionError);
  EXPECT_EQ(img.Read(0, size_t(40) << 20), changed) << "the tidy wrote to the drive";
  EXPECT_FALSE(d.dialog().rebootPending);

  // The report is the one a fresh load of the changed drive shows.
  TestDialog fresh({img.Path()});
  fresh.core.OnInitDialog();
  EXPECT_EQ(d.report(), fresh.report());
  EXPECT_EQ(d.sectorCount(), fresh.sectorCount());
  EXPECT_EQ(d.tidyEnabled(), fresh.tidyEnabled());
}

INSTANTIATE_TEST_SUITE_P(WhileAsking, DriveChanged, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::test
