// The dialog's box after a tidy whose table write failed on a real drive
// (a loop device over a FUSE file that fails the chosen writes) says, as
// the command line's exit-5 lines do, which table rules now.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "common/text.h"
#include "faulty_fuse_disk.h"
#include "qt_dialog_fixture.h"
#include "res/messages.h"

namespace quillet::test {
namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

TEST(QtDialogFailure, TheBoxSaysWhichTableRulesAfterAFailedBackupWrite) {
  if (const std::string why = FaultyFuseDisk::WhyUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  std::optional<FaultyFuseDisk> disk;
  try {
    disk.emplace(img.Path());
  } catch (const FuseMountRefused& e) {
    GTEST_SKIP() << e.what();
  }
  QtDialogFixture f({disk->LoopPath()});
  f.Start();
  ASSERT_TRUE(f.Button(kIdTidy)->isEnabled());
  // The backup's entry array and header, written last.
  const uint64_t backup = img.LastLba() - 32;
  disk->Arm("write " + std::to_string(backup * 512) + "-" + std::to_string((img.LastLba() + 1) * 512));
  f.onBox = [](QDialog& box) {
    if (box.windowTitle() == Q(text::kCaptionError)) SaveBoxScreenshot(box, "error-table-after-failure");
  };
  f.TypeMargin("10");
  f.Click(kIdTidy);
  const auto messages = f.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, Q(text::kConfirmTidy));
  EXPECT_EQ(messages[1].title, Q(text::kCaptionError));
  // The same lines as quillet-cli's exit-5 error (the system's reason, then
  // the table), then the file saved before the first write, the way back.
  std::vector<std::string> saved;
  for (const auto& entry : std::filesystem::directory_iterator(f.backups.Path())) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(messages[1].text, Q(text::kWriteGptEntriesFailed) + "\n" + Q(std::strerror(EIO)) + "\n" +
                                  Q(text::kTablePrimaryNewBackupUnfinished) + "\n" +
                                  Q(Format(text::kTableBackupSaved, saved[0].c_str()).c_str()));
  EXPECT_FALSE(f.Button(kIdTidy)->isEnabled());
}

}  // namespace
}  // namespace quillet::test
