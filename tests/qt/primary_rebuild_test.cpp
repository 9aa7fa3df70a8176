// The dialog on a drive whose primary GPT is broken while the backup at the
// end is valid: the load's error says 整理 rebuilds it first, the report
// lists the backup's partitions and the notice says whose they are, 整理
// stays reachable and asks first, naming the drive, and はい rebuilds the
// primary, then tidies.
#include <gtest/gtest.h>

#include "qt_dialog_fixture.h"
#include "res/messages.h"

namespace quillet::test {
namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

TEST(QtDialog, BrokenPrimaryIsRebuiltFromTheBackupBeforeTheTidy) {
  struct Case {
    int answer;  // to the rebuild question
    bool rebuilt;
  };
  for (const Case c : {Case{QMessageBox::No, false}, Case{QMessageBox::Yes, true}}) {
    SCOPED_TRACE(c.rebuilt ? "はい" : "いいえ");
    DiskImage img(kWindowsGptBytes);
    WriteWindowsGpt(img);
    img.FillPattern(79872, 2048, 7);
    const std::vector<uint8_t> oem = img.ReadSectors(79872, 2048);
    img.Write(512 + 16, {0xde, 0xad, 0xbe, 0xef});  // the primary header's CRC
    const std::vector<uint8_t> damaged = img.Read(0, 34 * 512);

    QtDialogFixture f({img.Path()});
    f.Start();
    ASSERT_EQ(f.Messages().size(), 1u);
    EXPECT_EQ(f.Messages()[0].title, Q(text::kCaptionError));
    EXPECT_EQ(f.Messages()[0].text, Q(text::kGptCrcInvalid) + "\n" + Q(text::kPrimaryBrokenBackupValidTidy));
    EXPECT_FALSE(f.Messages()[0].text.contains(QLatin1String("quillet-cli")));
    EXPECT_EQ(f.Report(),
              "[GPT]\r\n"
              "0:EFIシステムパーティション 2048,22527(10MB)=>EFI system partition\r\n"
              "1:Windows 予約されたパーティション 22528,30719(4MB)=>Microsoft reserved partition\r\n"
              "2:Windows データパーティション 30720,79871(24MB)=>Basic data partition\r\n"
              "3:Windows OEMパーティション 79872,81919(1MB)=>回復\r\n");
    EXPECT_EQ(f.Label(kIdLoadNotice)->text(),
              Q(text::kPrimaryBrokenBackupValidTidy) + "\n" + Q(text::kReportFromBackupNotice));
    EXPECT_TRUE(f.Label(kIdLoadNotice)->isVisible());
    if (!c.rebuilt) SaveScreenshot(f.dialog, QStringLiteral("primary-broken-backup-listing"));
    ASSERT_TRUE(f.Button(kIdTidy)->isEnabled());
    EXPECT_TRUE(f.Button(kIdTidy)->toolTip().isEmpty());
    const QString driveLine = QString::fromStdString(f.dialog.Services().ControlText(kIdDriveName));
    ASSERT_TRUE(driveLine.startsWith(Q(img.Path().c_str()))) << driveLine.toStdString();

    f.shown.clear();
    f.answers = {c.answer, QMessageBox::Ok};
    f.TypeMargin(Q("10"));
    const auto dispositions = SignalDispositions();
    f.Click(kIdTidy);
    // The interrupts held from the rebuild's yes to the tidy's end are given back.
    EXPECT_EQ(SignalDispositions(), dispositions);
    const auto messages = f.Messages();
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, Q(text::kAskRebuildPrimary));
    EXPECT_EQ(messages[0].title, Q(text::kCaptionQuestion));
    EXPECT_EQ(messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(messages[0].icon, QMessageBox::Question);
    EXPECT_EQ(messages[0].informative, driveLine);  // as the tidy's question names it
    if (!c.rebuilt) {
      EXPECT_EQ(messages.size(), 1u);
      EXPECT_EQ(img.Read(0, 34 * 512), damaged);
      continue;
    }
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].text, Q(text::kConfirmTidy));
    EXPECT_EQ(messages[2].text, Q(text::kTidyDone));
    // The OEM partition moved to the end with its bytes, under a valid primary.
    const std::string report = f.Report();
    const std::string name = "Windows OEMパーティション ";
    ASSERT_NE(report.find(name), std::string::npos) << report;
    const uint64_t start = std::stoull(report.substr(report.find(name) + name.size()));
    EXPECT_GT(start, 79872u);
    EXPECT_EQ(img.ReadSectors(start, 2048), oem);
    EXPECT_TRUE(f.dialog.Core().State().tidyOffered);
  }
}

}  // namespace
}  // namespace quillet::test
