// What keeps the user oriented in the main window: a greyed 整理 says why
// in its tip, the undo menu tells when each table was saved and what it
// holds, a missing Japanese font is said in a box, and the drive line and
// the notice line are announced to screen readers as they change.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFont>
#include <QMenu>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>

#include "common/guid.h"
#include "common/text.h"
#include "inspect/drive_loading.h"
#include "qt_dialog_fixture.h"
#include "res/messages.h"
#include "ui/qt/dialog_font.h"
#include "ui/undo_handler.h"
#include "write/table_backup_file.h"

namespace quillet::test {
namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// The tip follows the drive shown: an MBR drive, a Windows GPT (no tip), a
// drive whose load failed (after its error box), and the MBR drive again.
TEST(QtDialogTidyTip, TheTipFollowsTheDriveShown) {
  DiskImage mbr(8ull << 20), gpt(kWindowsGptBytes), unread(8ull << 20);
  mbr.WriteMbr({{0x07, 2048, 8192}});
  WriteWindowsGpt(gpt);
  unread.Write(0, {0x12, 0x34});  // sector 0 neither a table nor empty
  QtDialogFixture f({mbr.Path(), gpt.Path(), unread.Path()});
  f.Start();
  const QString mbrTip = Q("MBRのディスクは整理できません。整理できるのはGPTのディスクです。");
  EXPECT_EQ(f.Button(kIdTidy)->toolTip(), mbrTip);
  f.PickDrive(1);
  EXPECT_TRUE(f.Button(kIdTidy)->isEnabled());
  EXPECT_TRUE(f.Button(kIdTidy)->toolTip().isEmpty());
  EXPECT_TRUE(f.Button(kIdTidy)->accessibleDescription().isEmpty());
  f.PickDrive(2);
  ASSERT_EQ(f.Messages().size(), 1u);
  EXPECT_EQ(f.Messages()[0].text, Q(text::kSector0Invalid));
  EXPECT_FALSE(f.Button(kIdTidy)->isEnabled());
  EXPECT_EQ(f.Button(kIdTidy)->toolTip(), Q("ドライブを読み込めなかったため、整理できません。"));
  f.PickDrive(0);
  EXPECT_EQ(f.Button(kIdTidy)->toolTip(), mbrTip);
}

// Opens the dialog's menu and collects the items of its undo submenu.
QStringList UndoItems(QtDialogFixture& f, QStringList* tips = nullptr) {
  QStringList items;
  RightClick(f.dialog, QPoint(5, 5), [&](QMenu& menu) {
    for (QAction* item : menu.actions()) {
      if (item->text() != Q(text::kUndoMenuItem) || !item->menu()) continue;
      for (QAction* undo : item->menu()->actions()) {
        items << undo->text();
        if (tips) *tips << undo->toolTip();
      }
    }
    menu.close();
  });
  return items;
}

// Runs `body` with the local time nine hours ahead of UTC (no daylight
// saving), so that the menu's times are known.
void InJapanTime(const std::function<void()>& body) {
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  body();
  if (before)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// The tidy saves the table; the menu names the file by its time in local
// time, its four partitions and the OEM partition's place before the tidy.
// A file that does not read as a table keeps its name.
TEST(QtDialogUndo, EachBackupIsListedByItsLocalTimeAndWhatItHolds) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  f.Click(kIdTidy);
  ASSERT_EQ(f.Messages().back().text, Q(text::kTidyDone));
  const std::string guid = GuidText(img.Read(512 + 56, 16).data());
  std::vector<std::string> files = BackupsOfDisk(f.backups.Path(), guid);
  ASSERT_EQ(files.size(), 1u);
  // Under a name of a known time, and beside it one that holds no table.
  const std::string saved = f.backups.Path() + "/" + guid + "-20261216T101500Z.gpt";
  ASSERT_EQ(std::rename(files[0].c_str(), saved.c_str()), 0);
  const std::string broken = guid + "-20261101T090000Z.gpt";
  std::ofstream(f.backups.Path() + "/" + broken) << "saved";

  QStringList tips, items;
  InJapanTime([&] { items = UndoItems(f, &tips); });
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].toStdString(),
            "2026-12-16 19:15:00 保存（パーティション 4 個、Windows OEMパーティション LBA 79872）");
  EXPECT_EQ(tips[0].toStdString(), saved);
  EXPECT_EQ(items[1].toStdString(), broken);
}

TEST(QtDialogUndo, ABackupWithoutAPartitionToMoveGivesItsCountAlone) {
  DiskImage img(kWindowsGptBytes);
  img.WriteGpt({{kMsr, 2048, 10239, "msr"}, {kBasicData, 10240, 100000, "data"}});
  TempFolder folder;
  DriveState s;
  PosixDriveOpener opener;
  ASSERT_TRUE(LoadDrive(s, opener, img.Path()));
  const std::string path = folder.Path() + "/" + GuidText(s.gptHeader.data() + 56) + "-20270101T000000Z.gpt";
  ASSERT_TRUE(SaveBackupFile(TableBackupImage(s), path));
  std::string item;
  InJapanTime([&] { item = UndoChoiceText(path); });
  EXPECT_EQ(item, "2027-01-01 09:00:00 保存（パーティション 2 個）");
}

// Alt with the letter of a caption presses its button: 整理(&T) asks its
// question, on a drive it is offered for.
TEST(QtDialogKeys, AltTStartsTheTidy) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  EXPECT_EQ(f.Button(kIdTidy)->text(), Q("整理(&T)"));
  EXPECT_EQ(f.Button(kIdOk)->text(), Q("終了(&X)"));
  f.answers = {QMessageBox::Cancel};
  f.dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.dialog));
  // A mnemonic clicks its button as the mouse does, a moment later.
  QTest::keyClick(&f.dialog, Qt::Key_T, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.Messages().empty(); }, 2000));
  ASSERT_EQ(f.Messages().size(), 1u);
  EXPECT_EQ(f.Messages()[0].text, Q(text::kConfirmTidy));
  EXPECT_TRUE(f.dialog.isVisible());
  QTest::keyClick(&f.dialog, Qt::Key_X, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&f] { return !f.dialog.isVisible(); }, 2000));  // 終了(&X) ends the dialog
}

// Without Japanese glyphs every text of the dialog shows as boxes: a box in
// English says so before the drives load. With them, no such box.
TEST(QtDialogFont, AMissingJapaneseFontIsSaidInABox) {
  EXPECT_TRUE(HasJapaneseGlyphs(DialogFont()));
  QFont latin(QStringLiteral("DejaVu Sans"), 9);
  ASSERT_FALSE(HasJapaneseGlyphs(latin)) << "a font without Japanese glyphs is needed here";
  for (const bool japanese : {true, false}) {
    SCOPED_TRACE(japanese ? "Japanese font" : "no Japanese font");
    DiskImage img(kWindowsGptBytes);
    WriteWindowsGpt(img);
    QtDialogFixture f({img.Path()});
    if (!japanese) f.dialog.setFont(latin);
    f.Start();
    const std::vector<ShownBox> boxes = f.Messages();
    ASSERT_EQ(boxes.size(), japanese ? 0u : 1u);
    if (japanese) continue;
    EXPECT_EQ(boxes[0].title, Q(text::kCaptionWarning));
    EXPECT_EQ(boxes[0].text,
              Q("No font with Japanese glyphs is installed, so the dialog's texts show as boxes.\n"
                "Install one: apt-get install fonts-ipafont-gothic (or fonts-noto-cjk, fonts-vlgothic)"));
    EXPECT_EQ(boxes[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(f.Report().rfind("[GPT]\r\n", 0), 0u);  // the drive loads after it
  }
}

// The notice line is an alert named by its text, which screen readers
// announce when it shows; the drive line a label named by its text and
// described by what it is. (Their events go out over AT-SPI only:
// atspi_names.* reads them there.)
TEST(QtDialogAccessible, TheDriveLineAndTheNoticeAreNamedByTheirTexts) {
  DiskImage plain(kWindowsGptBytes), grown(kWindowsGptBytes);
  WriteWindowsGpt(plain);
  WriteWindowsGpt(grown);
  grown.Grow(kWindowsGptBytes + (64ull << 20));  // a notice: room behind the backup
  QtDialogFixture f({plain.Path(), grown.Path()});
  f.Start();
  QLabel* drive = f.Label(kIdDriveName);
  QLabel* notice = f.Label(kIdLoadNotice);
  QAccessibleInterface* noticeA11y = QAccessible::queryAccessibleInterface(notice);
  QAccessibleInterface* driveA11y = QAccessible::queryAccessibleInterface(drive);
  ASSERT_NE(noticeA11y, nullptr);
  ASSERT_NE(driveA11y, nullptr);
  EXPECT_EQ(noticeA11y->role(), QAccessible::AlertMessage);
  EXPECT_EQ(noticeA11y->text(QAccessible::Description), Q("お知らせ"));
  EXPECT_EQ(driveA11y->role(), QAccessible::StaticText);
  EXPECT_EQ(driveA11y->text(QAccessible::Description), Q("表示中のドライブ"));
  const QString plainLine = drive->text();
  EXPECT_EQ(driveA11y->text(QAccessible::Name), plainLine);
  EXPECT_TRUE(noticeA11y->text(QAccessible::Name).isEmpty());

  f.PickDrive(1);
  const QString shown = Q(Format(text::kSpaceBehindBackupNotice, 64ull).c_str());
  EXPECT_EQ(notice->text(), shown);
  EXPECT_EQ(noticeA11y->text(QAccessible::Name), shown);
  EXPECT_NE(drive->text(), plainLine);
  EXPECT_EQ(driveA11y->text(QAccessible::Name), drive->text());
}

}  // namespace
}  // namespace quillet::test
