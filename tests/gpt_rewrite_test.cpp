// The GPT writer puts each copy's entry array where that copy's header says,
// so that what it writes is read back as firmware reads it: a table whose
// primary array stands at LBA 40 gets its array there, and LBA 2 keeps its
// bytes.
#include "write/gpt_rewrite.h"

#include <gtest/gtest.h>

#include "disk_image.h"
#include "drive/posix_drive.h"
#include "inspect/drive_loading.h"
#include "inspect/gpt_header_read.h"

namespace quillet::test {
namespace {

TEST(GptRewrite, EachArrayGoesWhereItsHeaderSays) {
  for (const uint32_t ss : {512u, 4096u}) {
    SCOPED_TRACE(ss);
    DiskImage img(16ull << 20, ss);
    img.WriteGpt({{kEsp, img.MiB(1), img.MiB(2) - 1, "esp"}});
    PosixDriveOpener opener(ss);
    DriveState s;
    ASSERT_TRUE(LoadDrive(s, opener, img.Path()));
    const uint64_t arraySectors = gpt::kArrayBytes / ss;
    StoreLe64(s.gptHeader.data() + gpt::kEntryLbaOffset, 40);
    img.FillPattern(2, arraySectors, 9);
    const std::vector<uint8_t> atLba2 = img.ReadSectors(2, arraySectors);

    GptHeaderImages images;
    BuildHeaderImages(s.gptHeader.data(), ss, s.gptEntries.data(), images);
    {
      const std::unique_ptr<Drive> drive = opener.Open(img.Path(), OpenMode::ReadWrite);
      ASSERT_TRUE(drive);
      const GptWriteResult written = WriteGptCopies(*drive, s, images, s.gptEntries.data());
      ASSERT_FALSE(written.failure) << written.failure->Text();
      EXPECT_TRUE(written.primaryVerified);
    }
    EXPECT_TRUE(img.ReadSectors(2, arraySectors) == atLba2);
    EXPECT_TRUE(img.Read(40ull * ss, gpt::kArrayBytes) ==
                std::vector<uint8_t>(s.gptEntries.begin(), s.gptEntries.end()));
    // Both copies are valid as they stand.
    const std::unique_ptr<Drive> reader = opener.Open(img.Path(), OpenMode::Read);
    alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> header{};
    alignas(kBufferAlign) std::array<uint8_t, gpt::kArrayBytes> entries{};
    for (const uint64_t lba : {uint64_t(1), img.LastLba()}) {
      const GptHeaderRead read = ReadGptHeaderAt(*reader, ss, img.TotalSectors(), lba, header.data(), entries.data());
      EXPECT_TRUE(read.Valid()) << lba;
      EXPECT_TRUE(entries == s.gptEntries) << lba;
    }
  }
}

}  // namespace
}  // namespace quillet::test
