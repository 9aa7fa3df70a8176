// The progress window's 中止: pressed (or Escape, or the window's close
// button) at any step of a move, the window says at once that the run is
// stopping, the run stops at its next safe point, and the box says so and
// which table rules; the drive is as loaded and a second tidy finishes it.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "qt_dialog_fixture.h"
#include "res/messages.h"
#include "tidy_checks.h"
#include "ui/qt/progress_dialog.h"

namespace quillet::test {
namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

enum class Ask { Button, Escape, CloseButton };

// The Windows layout with an OEM partition of 8 MiB: four chunks to copy,
// four to verify, each a step of the bar.
void WriteLargerOem(DiskImage& img) {
  img.WriteGpt({{kEsp, 2048, 22527, "EFI system partition"},
                {kMsr, 22528, 30719, "Microsoft reserved partition"},
                {kBasicData, 30720, 79871, "Basic data partition"},
                {kOem, 79872, 79872 + 16384 - 1, "回復"}});
}

// What a watch of the progress window holds: shared with the timer that
// looks next, which can still fire after the tidy's click has returned.
struct ProgressWatch {
  QObject* context;
  std::function<void(QProgressDialog&)> see;
  bool finished = false;
};

void LookAtProgress(const std::shared_ptr<ProgressWatch>& watch) {
  if (watch->finished) return;
  QTimer::singleShot(0, watch->context, [watch] { LookAtProgress(watch); });
  if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) watch->see(*progress);
}

// Clicks 整理 and hands `see` the progress window at each pass of the
// event loop while it is up.
void TidyWatchingProgress(QtDialogFixture& f, const std::function<void(QProgressDialog&)>& see) {
  auto watch = std::make_shared<ProgressWatch>(ProgressWatch{&f.dialog, see});
  QTimer::singleShot(0, &f.dialog, [watch] { LookAtProgress(watch); });
  f.Click(kIdTidy);
  watch->finished = true;
}

// The steps of the bar (its new values) an uninterrupted tidy shows.
int StepsShown() {
  DiskImage img(kWindowsGptBytes);
  WriteLargerOem(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  int values = 0, lastValue = 0;
  TidyWatchingProgress(f, [&](QProgressDialog& progress) {
    if (progress.value() == lastValue) return;
    lastValue = progress.value();
    ++values;
  });
  EXPECT_EQ(f.CountShown(text::kCaptionDone), 1);
  return values;
}

// The user asks at step `step` (from 1) of the bar, in the way `ask`.
void StopsAtTheNextSafePoint(int step, Ask ask) {
  struct {
    int step;
    Ask ask;
  } c{step, ask};
  DiskImage img(kWindowsGptBytes);
  WriteLargerOem(img);
  const PartitionBytes before = SnapshotPartitions(img);
  const std::vector<Extent> extentsBefore = TableExtents(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  f.onBox = [&](QDialog& box) {
    if (box.windowTitle() == Q(text::kCaptionWarning)) SaveBoxScreenshot(box, QStringLiteral("stopped-run"));
  };
  int values = 0, lastValue = 0;
  bool asked = false;
  QString labelAfterAsking;
  TidyWatchingProgress(f, [&](QProgressDialog& window) {
    QProgressDialog* progress = &window;
    if (asked || progress->value() == lastValue) return;
    lastValue = progress->value();
    if (++values < c.step) return;
    asked = true;
    auto* button = progress->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), Q(text::kStopButton));
    switch (c.ask) {
      case Ask::Button:
        QTest::mouseClick(button, Qt::LeftButton);
        break;
      case Ask::Escape:
        QTest::keyClick(progress, Qt::Key_Escape);
        break;
      case Ask::CloseButton:
        progress->close();
        break;
    }
    // Told at once, while the window stays up until the run has stopped.
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(button->isEnabled());
    labelAfterAsking = progress->labelText();
    if (c.step == 2 && c.ask == Ask::Button) SaveScreenshot(*progress, QStringLiteral("progress-stopping"));
  });

  ASSERT_TRUE(asked) << "the move showed fewer than " << c.step << " steps";
  EXPECT_TRUE(labelAfterAsking.endsWith(QStringLiteral("\n") + Q(text::kStopping))) << labelAfterAsking.toStdString();
  EXPECT_EQ(f.CountShown(text::kCaptionDone), 0);
  ASSERT_EQ(f.CountShown(text::kCaptionWarning), 1);
  const std::vector<ShownBox> boxes = f.Messages();
  const ShownBox& box = boxes.back();
  EXPECT_EQ(box.title, Q(text::kCaptionWarning));
  EXPECT_TRUE(box.text.startsWith(Q(text::kTidyStopped) + "\n" + Q(text::kTableAsLoaded))) << box.text.toStdString();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(TableExtents(img), extentsBefore);
  ExpectPartitionsIntact(img, before);

  // The tidy is still offered, and a second run finishes the job.
  ASSERT_TRUE(f.Button(kIdTidy)->isEnabled());
  f.Click(kIdTidy);
  EXPECT_EQ(f.CountShown(text::kCaptionDone), 1);
  EXPECT_NE(TableExtents(img), extentsBefore);
  ExpectPartitionsIntact(img, before);
}

TEST(QtDialogStop, TheButtonAtEachStepOfTheMoveStopsItAndTheBoxSaysSo) {
  const int steps = StepsShown();
  ASSERT_GE(steps, 2);
  for (int step = 1; step <= steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + " of " + std::to_string(steps));
    StopsAtTheNextSafePoint(step, Ask::Button);
  }
}

TEST(QtDialogStop, EscapeAndTheCloseButtonAskTheSame) {
  for (const Ask ask : {Ask::Escape, Ask::CloseButton}) {
    SCOPED_TRACE(ask == Ask::Escape ? "Escape" : "the close button");
    StopsAtTheNextSafePoint(1, ask);
  }
}

// Once every sector is counted the window says what the run does: the
// flush, then each GPT copy's write and read-back.
TEST(QtDialogStop, AfterTheLastSectorTheWindowSaysWhatTheRunDoes) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  QStringList phases;
  QString barName;
  TidyWatchingProgress(f, [&](QProgressDialog& progress) {
    if (auto* bar = progress.findChild<QProgressBar*>()) barName = bar->accessibleName();
    const QString phase = progress.labelText().section(QLatin1Char('\n'), 4, 4);
    if (!phase.isEmpty() && (phases.isEmpty() || phases.back() != phase)) phases << phase;
  });
  ASSERT_EQ(f.CountShown(text::kCaptionDone), 1);
  EXPECT_EQ(barName, Q(text::kProgressBarName));
  const QStringList expected = {Q(text::kPhaseFlushing), Q(text::kPhaseWritingPrimary), Q(text::kPhaseVerifying),
                                Q(text::kPhaseWritingBackup), Q(text::kPhaseVerifying)};
  EXPECT_EQ(phases, expected) << phases.join(QStringLiteral(" | ")).toStdString();
}

// A screen reader reads the label each time it changes: over a move of
// 3 GiB, counted in steps of 1 MiB, it changes once a percent and no more.
TEST(QtProgressWindow, ItsLabelChangesAtMostOnceAPercent) {
  QWidget owner;
  ProgressDialog progress(owner);
  progress.Describe(3, "recovery", 1468416, 8000000, 512);
  const uint64_t total = 2ull * 3072 * 2048;  // each sector copied and verified
  int changes = 0;
  QString last = progress.labelText();
  for (uint64_t done = 0; done <= total; done += 2048) {
    progress.Show(done, total);
    if (progress.labelText() != last) {
      ++changes;
      last = progress.labelText();
    }
  }
  EXPECT_GE(changes, 100);
  EXPECT_LE(changes, 101);
}

}  // namespace
}  // namespace quillet::test
