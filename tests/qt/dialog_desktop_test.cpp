// The dialog as a desktop user meets it: a load error at start-up over the
// shown dialog, command-line problems in a box, F5 and the menu's refresh,
// the wheel over the lists, and the progress window's line of text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cerrno>
#include <cstring>
#include <functional>

#include "common/text.h"
#include "qt_dialog_fixture.h"
#include "res/messages.h"
#include "run_command.h"
#include "ui/qt/start_options.h"

namespace quillet::test {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

TEST(QtDesktop, StartUpLoadErrorShowsOverTheShownDialog) {
  const std::vector<std::string> paths = {"/nonexistent/quillet-a", "/nonexistent/quillet-b"};
  PosixDriveOpener opener;
  TempFolder backups;
  CMorvaneDlg dialog(opener, DriveMap::FromPaths(paths), backups.Path());
  struct Seen {
    QString title, text;
    bool dialogShown = false, ownedByDialog = false, overDialog = false;
  };
  std::vector<Seen> seen;
  bool finished = false;
  bool looking = false;
  // A person who answers each box and then ends the dialog. Waiting for the
  // box to be exposed runs the event loop, and with it this timer: a call
  // that comes while an earlier one waits leaves the box to that one, or a
  // slow X server would have it answered and the dialog ended from inside
  // the wait, and the wait go on for a box that is gone.
  std::function<void()> person = [&] {
    if (finished) return;
    QTimer::singleShot(10, &dialog, person);
    if (looking) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
      looking = true;
      const bool exposed = QTest::qWaitForWindowExposed(box);
      looking = false;
      if (!exposed) return;
      seen.push_back({box->windowTitle(), box->text(),
                      dialog.isVisible() && dialog.windowHandle() && dialog.windowHandle()->isExposed(),
                      box->parentWidget() == &dialog, dialog.frameGeometry().contains(box->frameGeometry().center())});
      SaveScreenshot(std::vector<QWidget*>{&dialog, box}, QStringLiteral("start-up-error"));
      box->button(QMessageBox::Ok)->click();
    } else if (modal == &dialog && !seen.empty()) {
      finished = true;
      dialog.reject();
    }
  };
  QTimer::singleShot(0, &dialog, person);
  dialog.DoModal();

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, QString::fromUtf8(text::kCaptionError));
  // The system's reason for the last path tried, then the paths.
  EXPECT_EQ(seen[0].text, Q(std::string(text::kOpenDriveFailed) + "\n" + std::strerror(ENOENT) +
                            Format(text::kDevicesTried, (paths[0] + ", " + paths[1]).c_str())));
  EXPECT_TRUE(seen[0].dialogShown);
  EXPECT_TRUE(seen[0].ownedByDialog);
  EXPECT_TRUE(seen[0].overDialog);
}

TEST(QtDesktop, CommandLineProblemsShowInABox) {
  const QStringList eleven = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  for (const QStringList& args : {QStringList{"--verbose"}, eleven, QStringList{"--sector-size", "4k"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const Result<StartOptions> parsed = ParseStartOptions(args);
    ASSERT_FALSE(parsed.ok());
    const std::string problem = parsed.failure().Text();
    QString title, shown;
    bool owned = true;
    ShowStartProblem(problem, [&](QDialog& box) {
      title = box.windowTitle();
      shown = static_cast<QMessageBox&>(box).text();
      owned = box.parentWidget() != nullptr;
      return int(QMessageBox::Ok);
    });
    EXPECT_EQ(title, QString::fromUtf8(text::kCaptionError));
    EXPECT_TRUE(shown.contains(Q(problem))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf8(kStartUsage).trimmed()));
    EXPECT_FALSE(owned);  // there is no dialog yet
  }
}

TEST(QtDesktop, RefreshLoadsTheShownDriveAgain) {
  enum class How { F5, MenuItem };
  for (How how : {How::F5, How::MenuItem}) {
    SCOPED_TRACE(how == How::F5 ? "F5" : "menu item");
    DiskImage img(kWindowsGptBytes);
    WriteWindowsGpt(img);
    QtDialogFixture f({img.Path()});
    f.Start();
    ASSERT_EQ(f.Report().find("=>Recovery-renamed"), std::string::npos);
    // Changed from outside while the dialog is open.
    const CommandResult r = RunCommand({"sgdisk", "--change-name=4:Recovery-renamed", img.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    emit f.Combo(kIdDriveList)->activated(0);  // picking the shown drive stays a no-op
    EXPECT_EQ(f.Report().find("=>Recovery-renamed"), std::string::npos);

    if (how == How::F5) {
      QTest::keyClick(f.ReportBox(), Qt::Key_F5);
    } else {
      QString itemText;
      RightClick(f.dialog, QPoint(5, 5), [&](QMenu& menu) {
        for (QAction* action : menu.actions())
          if (action->text() == QString::fromUtf8(text::kRefreshMenuItem)) {
            itemText = action->text();
            EXPECT_EQ(action->shortcut(), QKeySequence(Qt::Key_F5));
            menu.setActiveAction(action);
          }
        QTest::keyClick(&menu, Qt::Key_Return);
      });
      EXPECT_EQ(itemText, QString::fromUtf8(text::kRefreshMenuItem));
    }
    EXPECT_NE(f.Report().find("=>Recovery-renamed"), std::string::npos) << f.Report();
    EXPECT_TRUE(f.shown.empty());
  }
}

TEST(QtDesktop, WheelChangesAListOnlyWhenItHasTheFocus) {
  DiskImage a(kWindowsGptBytes), b(8ull << 20), c(8ull << 20);
  WriteWindowsGpt(a);
  struct Case {
    int list;
    bool focused;
  };
  for (const Case& k :
       {Case{kIdDriveList, false}, Case{kIdMarginList, false}, Case{kIdDriveList, true}, Case{kIdMarginList, true}}) {
    SCOPED_TRACE(std::to_string(k.list) + (k.focused ? " focused" : " not focused"));
    QtDialogFixture f({a.Path(), b.Path(), c.Path()});
    f.Start();
    QComboBox* combo = f.Combo(k.list);
    (k.focused ? static_cast<QWidget*>(combo) : f.ReportBox())->setFocus();
    const std::string report = f.Report();
    for (int notch = 0; notch < 2; ++notch) {
      const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
      QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(combo, &wheel);
    }
    EXPECT_EQ(combo->currentIndex(), k.focused ? 2 : 0);
    EXPECT_EQ(combo->currentText(),
              k.focused ? (k.list == kIdDriveList ? "phy2" : "20") : (k.list == kIdDriveList ? "phy0" : "0"));
    EXPECT_EQ(f.Report() != report, k.focused && k.list == kIdDriveList);
  }
}

TEST(QtDesktop, ProgressWindowSaysWhatMovesAndHowMuchIsDone) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  QStringList texts;
  bool finished = false;
  std::function<void()> watch = [&] {
    if (finished) return;
    QTimer::singleShot(0, &f.dialog, watch);
    auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (!progress) return;
    const QString text = progress->labelText();
    if (texts.isEmpty()) SaveScreenshot(*progress, QStringLiteral("progress"));
    if (texts.isEmpty() || texts.back() != text) texts << text;
  };
  QTimer::singleShot(0, &f.dialog, watch);
  f.Click(kIdTidy);
  finished = true;
  ASSERT_EQ(f.CountShown(text::kCaptionDone), 1);

  // One move: the OEM partition "回復" (1 MiB) from LBA 79872 into the tail room.
  const std::string report = f.Report();
  const size_t at = report.find("Windows OEMパーティション ");
  ASSERT_NE(at, std::string::npos);
  const unsigned long long to = std::stoull(report.substr(at + std::string("Windows OEMパーティション ").size()));
  ASSERT_FALSE(texts.isEmpty());
  const QString head = QStringLiteral("回復 を移動しています\nLBA 79872 → LBA %1\n").arg(to);
  for (const QString& text : texts) EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
  // The MiB done of the total, then the rate and the time left as the terminal shows them.
  EXPECT_EQ(texts.back().section(QLatin1Char('\n'), 2, 2), QStringLiteral("1.0 / 1.0 MiB"))
      << texts.back().toStdString();
  EXPECT_TRUE(
      texts.back()
          .section(QLatin1Char('\n'), 3, 3)
          .contains(QRegularExpression(QStringLiteral("^([0-9]+\\.[0-9]|--) MiB/s  残り ([0-9]+:[0-9][0-9]|--:--)$"))))
      << texts.back().toStdString();
  // The MiB done only grow.
  double last = -1;
  for (const QString& text : texts) {
    const double done = text.section(QLatin1Char('\n'), 2).section(QLatin1Char(' '), 0, 0).toDouble();
    EXPECT_GE(done, last);
    last = done;
  }
}

}  // namespace
}  // namespace quillet::test
