// The way back in the dialog: the table saved before each tidy and named in
// the 完了 box, and "元に戻す..." in the menu, which lists the backups of the
// drive shown and puts the one picked back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QMenu>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/guid.h"
#include "common/text.h"
#include "qt_dialog_fixture.h"
#include "res/messages.h"
#include "run_command.h"
#include "tidy_checks.h"
#include "write/table_backup_file.h"

namespace quillet::test {
namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string Lines(const QStringList& items) { return items.join(QLatin1Char('\n')).toStdString(); }

std::string DiskGuidOf(const DiskImage& img) { return GuidText(img.Read(512 + 56, 16).data()); }

// The protective MBR, both headers and both entry arrays.
std::vector<uint8_t> Tables(const DiskImage& img) {
  std::vector<uint8_t> bytes = img.ReadSectors(0, 34);
  const std::vector<uint8_t> tail = img.ReadSectors(img.LastLba() - 32, 33);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// Opens the dialog's menu and hands it to `act` with its "元に戻す..."
// submenu shown; `act` may pick an item. Both close after.
void WithUndoMenu(QtDialogFixture& f, const std::function<void(QMenu& menu, QMenu& undo)>& act) {
  bool found = false;
  RightClick(f.dialog, QPoint(5, 5), [&](QMenu& menu) {  // on the dialog's background
    for (QAction* item : menu.actions()) {
      if (item->text() != Q(text::kUndoMenuItem) || !item->menu()) continue;
      found = true;
      QMenu& undo = *item->menu();
      undo.popup(menu.geometry().topRight() + QPoint(0, menu.actionGeometry(item).top()));
      (void)QTest::qWaitForWindowExposed(&undo);
      act(menu, undo);
      undo.close();
    }
    menu.close();
  });
  EXPECT_TRUE(found);
}

TEST(QtDialogUndo, TheMenuListsTheBackupsOfTheDriveShownNewestFirst) {
  DiskImage gpt(kWindowsGptBytes), mbr(8ull << 20);
  WriteWindowsGpt(gpt);
  mbr.WriteMbr({{0x07, 2048, 4096}});
  QtDialogFixture f({gpt.Path(), mbr.Path()});
  // Names as the tidy gives them: the disk GUID and the UTC time, "-1" for
  // a second one within the same second. Another disk's and another kind of
  // file stay out.
  const std::string guid = DiskGuidOf(gpt);
  const std::string names[] = {guid + "-20261101T090000Z.gpt", guid + "-20261216T101500Z.gpt",
                               guid + "-20261216T101500Z-1.gpt",
                               "01234567-89AB-CDEF-0123-456789ABCDEF-20261217T000000Z.gpt", guid + "-notes.txt"};
  for (const std::string& name : names) std::ofstream(f.backups.Path() + "/" + name) << "saved";
  f.Start();
  QStringList items, tips;
  WithUndoMenu(f, [&](QMenu& menu, QMenu& undo) {
    for (QAction* item : undo.actions()) {
      items << item->text();
      tips << item->toolTip();
    }
    SaveScreenshot({&f.dialog, &menu, &undo}, QStringLiteral("undo-menu"));
  });
  EXPECT_EQ(Lines(items), names[2] + "\n" + names[1] + "\n" + names[0]);
  EXPECT_EQ(tips.value(0).toStdString(), f.backups.Path() + "/" + names[2]);

  // The MBR drive has none, though the record still holds the GPT drive's
  // header: the one item says so, and where the dialog looked.
  f.PickDrive(1);
  items.clear();
  bool enabled = true;
  WithUndoMenu(f, [&](QMenu&, QMenu& undo) {
    for (QAction* item : undo.actions()) {
      items << item->text();
      enabled = item->isEnabled();
    }
  });
  EXPECT_EQ(Lines(items), Format(text::kUndoNoBackups, f.backups.Path().c_str()));
  EXPECT_FALSE(enabled);
}

// A tidy through the dialog, the moved partition written at its new place,
// then the undo from the menu: the tables are the ones loaded before the
// tidy, byte for byte, and the new bytes are at the partition's old place.
TEST(QtDialogUndo, TheTidySavesTheTableAndTheMenuPutsItBack) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  for (const Extent& e : TableExtents(img)) img.FillPattern(e.start, e.end - e.start + 1, uint32_t(e.slot) + 1);
  const std::vector<Extent> layout = TableExtents(img);
  const std::vector<uint8_t> tables = Tables(img);
  QtDialogFixture f({img.Path()});
  f.onBox = [](QDialog& box) {
    if (box.windowTitle() == Q(text::kCaptionDone)) SaveBoxScreenshot(box, "done-names-backup");
  };
  f.Start();
  // The interrupts each run holds are given back when it has been shown.
  const auto dispositions = SignalDispositions();
  f.Click(kIdTidy);
  EXPECT_EQ(SignalDispositions(), dispositions);

  // The 完了 box keeps its text and names the file, which only its owner may read.
  const std::vector<std::string> files = BackupsOfDisk(f.backups.Path(), DiskGuidOf(img));
  ASSERT_EQ(files.size(), 1u);
  const ShownBox done = f.Messages().back();
  EXPECT_EQ(done.title, Q(text::kCaptionDone));
  EXPECT_EQ(done.text, Q(text::kTidyDone));
  EXPECT_EQ(done.informative, Q(Format(text::kTableBackupSaved, files[0].c_str())));
  struct stat saved {};
  ASSERT_EQ(::stat(files[0].c_str(), &saved), 0);
  EXPECT_EQ(saved.st_mode & 07777, 0600u);

  const std::vector<Extent> tidied = TableExtents(img);
  const Extent oem = tidied.back();
  ASSERT_EQ(oem.slot, 3);
  ASSERT_NE(oem.start, layout.back().start);
  img.FillPattern(oem.start, oem.end - oem.start + 1, 99);
  const PartitionBytes written = SnapshotPartitions(img);

  f.shown.clear();
  f.onBox = [](QDialog& box) {
    if (box.windowTitle() == Q(text::kCaptionQuestion)) SaveBoxScreenshot(box, "undo-confirm-with-plan");
  };
  WithUndoMenu(f, [](QMenu&, QMenu& undo) { undo.actions().value(0)->trigger(); });
  EXPECT_EQ(SignalDispositions(), dispositions);
  const auto messages = f.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].title, Q(text::kCaptionQuestion));
  EXPECT_EQ(messages[0].text, Q(text::kConfirmUndo));
  EXPECT_EQ(messages[0].informative, Q(img.Path() + "  192 MiB\n" + files[0]));
  using ull = unsigned long long;
  const std::string slot = Format(text::kPlanSlot, 3, "Windows OEMパーティション", "回復");
  EXPECT_EQ(messages[0].details,
            Q(Format(text::kUndoPlanMove, slot.c_str(), ull(oem.start), ull(oem.end), ull(layout.back().start),
                     ull(layout.back().end), 1ull) +
              "\n" + text::kUndoPlanTable + "\n" +
              // The tidied place the OEM partition leaves, given back to the image.
              Format(text::kPlanRoomGivenBack, Format("LBA %llu-%llu", ull(oem.start), ull(oem.end)).c_str(),
                     ull(oem.end - oem.start + 1), 1ull) +
              "\n"));
  EXPECT_EQ(messages[1].title, Q(text::kCaptionDone));
  EXPECT_EQ(messages[1].text, Q(text::kUndoDone));

  EXPECT_EQ(TableExtents(img), layout);
  EXPECT_TRUE(Tables(img) == tables);
  ExpectPartitionsIntact(img, written);
  EXPECT_NE(f.Report().find("Windows OEMパーティション 79872,81919"), std::string::npos) << f.Report();
}

// A partition made after the tidy, in the room it freed: the undo is refused
// in an Error box naming it, before any question, and the drive stays as
// it is.
TEST(QtDialogUndo, APartitionMadeAfterTheTidyRefusesTheUndoBeforeItsQuestion) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  const std::vector<Extent> layout = TableExtents(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  f.Click(kIdTidy);
  ASSERT_EQ(BackupsOfDisk(f.backups.Path(), DiskGuidOf(img)).size(), 1u);
  const uint64_t start = layout.back().start;
  ASSERT_EQ(Shell("sgdisk -n5:" + std::to_string(start) + ":+64K " + img.Path() + " >/dev/null"), 0);
  // Loaded again from the menu, as the user sees the new partition.
  RightClick(f.dialog, QPoint(5, 5), [](QMenu& menu) {
    for (QAction* action : menu.actions())
      if (action->text() == Q(text::kRefreshMenuItem)) menu.setActiveAction(action);
    QTest::keyClick(&menu, Qt::Key_Return);
  });
  ASSERT_NE(f.Report().find("\n4:"), std::string::npos) << f.Report();
  const std::vector<uint8_t> before = img.Read(0, kWindowsGptBytes);

  f.shown.clear();
  WithUndoMenu(f, [](QMenu&, QMenu& undo) { undo.actions().value(0)->trigger(); });
  const auto messages = f.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, Q(text::kCaptionError));
  const std::string shown =
      (messages[0].text + "\n" + messages[0].informative + "\n" + messages[0].details).toStdString();
  EXPECT_NE(shown.find(text::kUndoRefused), std::string::npos) << shown;
  using ull = unsigned long long;
  EXPECT_NE(shown.find(Format(text::kUndoPartitionNotSaved, 4, "", ull(start), ull(start + 127))), std::string::npos)
      << shown;
  EXPECT_TRUE(img.Read(0, kWindowsGptBytes) == before);
}

// The table cannot be saved (a read-only file system, a full one): the tidy
// is refused with the reason after the question, and the drive is as it was.
TEST(QtDialogUndo, ATableThatCannotBeSavedRefusesTheTidy) {
  struct Case {
    const char* options;
    int error;
  };
  for (const Case& c : {Case{"ro,size=1m", EROFS}, Case{"size=8k", ENOSPC}}) {
    SCOPED_TRACE(c.options);
    DiskImage img(kWindowsGptBytes);
    WriteWindowsGpt(img);
    const std::vector<uint8_t> before = img.Read(0, kWindowsGptBytes);
    QtDialogFixture f({img.Path()});
    const std::string folder = f.backups.Path();
    if (Shell(std::string("mount -t tmpfs -o ") + c.options + " none " + folder) != 0)
      GTEST_SKIP() << "tmpfs does not mount here";
    f.Start();
    f.Click(kIdTidy);
    Shell("umount " + folder);
    const auto messages = f.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, Q(text::kConfirmTidy));
    EXPECT_EQ(messages[1].title, Q(text::kCaptionError));
    EXPECT_TRUE(messages[1].text.startsWith(Q(Format(text::kTableBackupFailed, folder.c_str()))))
        << messages[1].text.toStdString();
    EXPECT_TRUE(messages[1].text.endsWith(QLatin1Char('\n') + Q(std::strerror(c.error))))
        << messages[1].text.toStdString();
    EXPECT_TRUE(img.Read(0, kWindowsGptBytes) == before);
    EXPECT_TRUE(f.dialog.Services().IsControlEnabled(kIdTidy));
  }
}

}  // namespace
}  // namespace quillet::test
