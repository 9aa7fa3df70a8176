/*
 * Loads a GPT image of four partitions through the dialog's start-up and compares the whole
 * report, the sector count and the state of the tidy control.
 */
#include <gtest/gtest.h>

#include "disk_image.h"
#include "res/messages.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

TEST(Load, WindowsGptIsListedAndOffersTheTidy) {
  DiskImage img(64ull << 20);
  img.WriteGpt({{kEsp, 2048, 22527, "EFI system partition"},
                {kMsr, 22528, 30719, "Microsoft reserved partition"},
                {kBasicData, 30720, 79871, "Basic data partition"},
                {kOem, 79872, 81919, "回復"}});
  TestDialog d({img.Path()});
  d.core.OnInitDialog();
  EXPECT_TRUE(d.ui.messages.empty());
  EXPECT_EQ(d.sectorCount(), "131072");
  // The size is the sector count in whole MB: 2048 to 22527 is 20480 sectors of 512 bytes, hence
  // 10MB.
  EXPECT_EQ(d.report(),
            "[GPT]\r\n"
            "0:EFIシステムパーティション 2048,22527(10MB)=>EFI system partition\r\n"
            "1:Windows 予約されたパーティション 22528,30719(4MB)=>Microsoft reserved partition\r\n"
            "2:Windows データパーティション 30720,79871(24MB)=>Basic data partition\r\n"
            "3:Windows OEMパーティション 79872,81919(1MB)=>回復\r\n");
  EXPECT_TRUE(d.tidyEnabled());
}

}  // namespace
}  // namespace quillet::test
