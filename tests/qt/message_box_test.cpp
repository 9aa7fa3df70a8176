// The message boxes as a user meets them: the question's drive line whole to
// its file name however long the path, the plan behind the details reached
// with Tab and named, Enter the default button's with the details open or
// folded, an icon by the box's kind, and texts that can be selected and
// copied.
#include "message_box_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <filesystem>

#include "common/text.h"
#include "qt_dialog_fixture.h"
#include "res/messages.h"

namespace quillet::test {

namespace {

QString LongPathOf(const TempFolder& folder, size_t length, const QString& fileName) {
  std::string path = folder.Path() + "/";
  // Folders of 20 characters at most, then one that makes up the length.
  const size_t room = length - path.size() - size_t(fileName.size()) - 1;
  std::string folders;
  while (folders.size() + 21 <= room) folders += std::string(20, char('a' + folders.size() % 26)) + "/";
  folders += std::string(room - folders.size(), 'z') + "/";
  std::filesystem::create_directories(path + folders);
  return QString::fromStdString(path + folders) + fileName;
}

void ExpectLongDriveLineFits(QMessageBox& box, const QString& wholeLine, const QString& fileName) {
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QTest::qWait(50);  // the box lays itself out anew once its text is shortened
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_NE(label, nullptr);
  const QString shown = label->text();
  SCOPED_TRACE(shown.toStdString());
  EXPECT_FALSE(shown.contains(QLatin1Char('\n'))) << "the line broke";
  EXPECT_TRUE(shown.endsWith("/" + fileName + "  192 MiB")) << "the file name is lost";
  EXPECT_TRUE(shown.startsWith(wholeLine.left(3))) << "the folders are lost";
  EXPECT_EQ(label->toolTip(), wholeLine);
  // The whole shown line lies inside the label and the box, within the
  // box's margin.
  const QFontMetrics fm(label->font());
  EXPECT_EQ(label->heightForWidth(label->width()), label->heightForWidth(QWIDGETSIZE_MAX)) << "the line wraps";
  const int textWidth = fm.horizontalAdvance(shown);
  EXPECT_LE(textWidth, label->contentsRect().width());
  const int edge = box.width() - box.layout()->contentsMargins().right();
  EXPECT_LE(label->x() + label->contentsRect().left() + textWidth, edge);
  EXPECT_LE(box.width(), box.screen()->availableGeometry().width());
}

QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

QTextEdit* PlanOf(QDialog& box) { return box.findChild<QTextEdit*>(); }

QAbstractButton* DetailsButton(QMessageBox& box) {
  for (QAbstractButton* b : box.buttons())
    if (box.buttonRole(b) == QMessageBox::ActionRole) return b;
  return nullptr;
}

}  // namespace

void ExpectTheQuestionShowsALongDrivePath(const QString& screenshot) {
  // A long file name, which the middle of the whole line would swallow.
  const QString fileName = QStringLiteral("windows-disk-image-2027-01-01-before-tidy-01.img");
  TempFolder folder;
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  const QString path = LongPathOf(folder, 120, fileName);
  ASSERT_EQ(path.size(), 120);
  std::filesystem::create_symlink(img.Path(), path.toStdString());
  QtDialogFixture f({path.toStdString()});
  f.Start();
  // Without a Japanese font the start has said so in a box of its own.
  const size_t before = f.Messages().size();
  f.answers = {QMessageBox::Cancel};
  f.onBox = [&](QDialog& box) {
    ExpectLongDriveLineFits(static_cast<QMessageBox&>(box), path + "  192 MiB", fileName);
    SaveScreenshot(box, screenshot);
    box.hide();
  };
  f.TypeMargin("10");
  f.Click(kIdTidy);
  ASSERT_EQ(f.Messages().size(), before + 1);
  EXPECT_EQ(f.Messages().back().informative, path + "  192 MiB");  // the whole line is the box's
}

namespace {

TEST(QtMessageBox, TheQuestionShowsALongDrivePathToItsFileName) {
  ExpectTheQuestionShowsALongDrivePath(QStringLiteral("confirm-long-drive-path"));
}

// Where the focus stands when the user presses Enter on the question: Enter
// is OK, the default button, and leaves the details as they were.
TEST(QtMessageBox, ThePlanIsReachedByTabAndEnterAnswersWithTheDetailsOpen) {
  enum class Focus { Folded, DetailsButton, Plan };
  const std::pair<const char*, Focus> cases[] = {
      {"details folded", Focus::Folded}, {"details just opened", Focus::DetailsButton}, {"in the plan", Focus::Plan}};
  for (const auto& [what, focus] : cases) {
    SCOPED_TRACE(what);
    DiskImage img(kWindowsGptBytes);
    WriteWindowsGpt(img);
    QtDialogFixture f({img.Path()});
    f.Start();
    int result = -1;
    bool open = false;
    f.dialog.Services().SetModalRunner([&, focus = focus](QDialog& dialog) {
      auto& box = static_cast<QMessageBox&>(dialog);
      box.show();
      box.activateWindow();
      (void)QTest::qWaitForWindowActive(&box);
      QTextEdit* plan = PlanOf(box);
      if (!plan || !box.focusWidget()) {
        ADD_FAILURE() << "no details or no focus in the box";
        return int(QMessageBox::Cancel);
      }
      if (focus != Focus::Folded) {
        QAbstractButton* details = DetailsButton(box);
        if (!details) {
          ADD_FAILURE() << "no details button";
          return int(QMessageBox::Cancel);
        }
        QTest::mouseClick(details, Qt::LeftButton);
        EXPECT_TRUE(plan->isVisible());
      }
      if (focus == Focus::Plan) {
        for (int tabs = 0; tabs < 10 && box.focusWidget() != plan; ++tabs)
          QTest::keyClick(box.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(box.focusWidget(), plan) << "Tab does not reach the plan";
        EXPECT_EQ(plan->accessibleName(), Q(text::kPlanBoxName));
      }
      open = plan->isVisible();
      QTest::keyClick(box.focusWidget(), Qt::Key_Return);
      result = box.result();
      EXPECT_FALSE(box.isVisible()) << "Enter did not answer";
      EXPECT_EQ(plan->isVisibleTo(&box), open) << "Enter changed the details";
      return int(QMessageBox::Cancel);  // the tidy does not run
    });
    f.TypeMargin("10");
    f.Click(kIdTidy);
    EXPECT_EQ(result, int(QMessageBox::Ok));
    EXPECT_EQ(open, focus != Focus::Folded);
  }
}

// An error is told with the critical icon, a warning with the warning's and
// what was done with the information's (the question's and the error's by
// themselves in QtDialog.TidyShowsItsMessagesAndAnswersCount).
TEST(QtMessageBox, ATidyThatChangesNothingWarnsWithTheWarningIcon) {
  DiskImage img(8ull << 20);
  const uint64_t v = img.MiB(1);
  img.WriteGpt({{kEsp, v, 2 * v - 1, "esp"}, {kBasicData, 2 * v, 6 * v - 1, "data"}});
  QtDialogFixture f({img.Path()});
  f.Start();
  ASSERT_TRUE(f.Button(kIdTidy)->isEnabled()) << f.Report();
  f.TypeMargin("50");
  f.Click(kIdTidy);
  const auto messages = f.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].text, Q(text::kNothingChanged));
  EXPECT_EQ(messages[1].title, Q(text::kCaptionWarning));
  EXPECT_EQ(messages[1].icon, QMessageBox::Warning);
}

// The 完了 box after a tidy: its text and the saved table's path below it
// are selected with the keyboard and copied.
TEST(QtMessageBox, TheDoneBoxsTextsAreSelectedAndCopied) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  QStringList copied;
  f.onBox = [&](QDialog& box) {
    if (box.windowTitle() != Q(text::kCaptionDone)) return;
    box.show();
    box.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
      SCOPED_TRACE(name);
      auto* label = box.findChild<QLabel*>(QString::fromLatin1(name));
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard),
                Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      label->setFocus(Qt::TabFocusReason);
      QApplication::clipboard()->clear();
      QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
      copied << QApplication::clipboard()->text();
    }
    box.hide();
  };
  f.TypeMargin("10");
  f.Click(kIdTidy);
  ASSERT_EQ(copied.size(), 2);
  EXPECT_EQ(copied[0], Q(text::kTidyDone));
  EXPECT_TRUE(copied[1].startsWith(Q(Format(text::kTableBackupSaved, f.backups.Path().c_str()))))
      << copied[1].toStdString();
}

}  // namespace
}  // namespace quillet::test
