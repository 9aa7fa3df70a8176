// Qt's own texts in Japanese, as a user meets them: the confirmation's
// buttons, an Error box's button and the report box's context menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "common/byte_order.h"
#include "common/text.h"
#include "gpt/disk_layout.h"
#include "qt_dialog_fixture.h"
#include "res/messages.h"

namespace quillet::test {
namespace {

// A menu item's text without its access key and shortcut: "コピー(&C)\tCtrl+C" is "コピー".
QString Bare(QString text) {
  text = text.section(QLatin1Char('\t'), 0, 0);
  const int accel = text.indexOf(QLatin1String("(&"));
  return accel >= 0 ? text.left(accel) : text.remove(QLatin1Char('&'));
}

TEST(QtJapanese, BoxButtonsReadOkAndCancel) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  // The confirmation is shown for real once, for its picture.
  f.dialog.Services().SetModalRunner([&](QDialog& box) {
    auto* message = qobject_cast<QMessageBox*>(&box);
    EXPECT_NE(message, nullptr);
    if (!message) return int(QMessageBox::Cancel);
    ShownBox s;
    s.title = box.windowTitle();
    for (QAbstractButton* button : message->buttons()) s.buttonTexts << button->text();
    f.shown.push_back(s);
    if (message->standardButtons() & QMessageBox::Cancel) {
      box.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
      SaveScreenshot(std::vector<QWidget*>{&f.dialog, &box}, QStringLiteral("confirmation"));
      box.hide();
      return int(QMessageBox::Cancel);
    }
    return int(QMessageBox::Ok);
  });
  f.Click(kIdTidy);  // the confirmation, answered Cancel
  f.TypeMargin(QStringLiteral("x"));
  f.Click(kIdTidy);  // an Error box
  ASSERT_EQ(f.shown.size(), 2u);
  QStringList confirmation = f.shown[0].buttonTexts;
  confirmation.sort();
  EXPECT_EQ(f.shown[0].title, QString::fromUtf8(text::kCaptionQuestion));
  // The plan behind 詳細を表示... in Qt's own Japanese.
  EXPECT_EQ(confirmation, QStringList({"OK", "キャンセル", "詳細を表示..."}));
  EXPECT_EQ(f.shown[1].title, QString::fromUtf8(text::kCaptionError));
  EXPECT_EQ(f.shown[1].buttonTexts, QStringList({"OK"}));
}

// A drive that grew after its table was written: 整理 asks nothing of the
// backup GPT's place and goes to the confirmation; the backup moves to the
// new end.
TEST(QtJapanese, GrownDriveGoesStraightToTheConfirmation) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  img.Grow(kWindowsGptBytes + (64ull << 20));
  QtDialogFixture f({img.Path()});
  f.Start();
  f.answers = {int(QMessageBox::Ok)};
  f.Click(kIdTidy);
  ASSERT_EQ(f.shown.size(), 2u);
  EXPECT_EQ(f.shown[0].text, QString::fromUtf8(text::kConfirmTidy));
  EXPECT_EQ(f.shown[1].text, QString::fromUtf8(text::kTidyDone));
  // The backup now stands at the last LBA.
  const std::vector<uint8_t> header = img.ReadSectors(1, 1);
  EXPECT_EQ(LoadLe64(header.data() + gpt::kAlternateLbaOffset), img.LastLba());
}

TEST(QtJapanese, ReportBoxMenuOffersCopyAndSelectAll) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  QStringList items;
  RightClick(*f.ReportBox()->viewport(), QPoint(10, 10), [&](QMenu& menu) {
    for (QAction* action : menu.actions())
      if (!action->isSeparator()) items << Bare(action->text());
    menu.close();
  });

  EXPECT_TRUE(items.contains(QStringLiteral("コピー"))) << items.join(',').toStdString();
  EXPECT_TRUE(items.contains(QString::fromUtf8(text::kSelectAll))) << items.join(',').toStdString();
  EXPECT_FALSE(items.contains(QStringLiteral("Copy")));
  EXPECT_FALSE(items.contains(QStringLiteral("Select All")));
}

}  // namespace
}  // namespace quillet::test
