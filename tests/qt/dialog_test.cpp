// The Qt dialog's behaviour over real image files: loading and reloading,
// the tidy button, the tidy's messages, the restart reminder, progress, the
// About box and the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <functional>

#include "qt_dialog_fixture.h"
#include "res/messages.h"
#include "test_dialog.h"

namespace quillet::test {
namespace {

// Test strings and message texts are UTF-8 bytes, many of them Japanese, so they are decoded as
// UTF-8 before being compared with what Qt returns.
QString Q(const char* text) { return QString::fromUtf8(text); }

// An editable combo box passes the keyboard focus to its inner line edit, so a focused child of
// `control` counts as well as `control` itself. When no widget of the application has the focus,
// focusWidget() is null and the answer is false.
bool HasFocus(QWidget* control) {
  QWidget* focused = QApplication::focusWidget();
  return focused && (focused == control || focused->parentWidget() == control);
}

// The first LBA of the OEM partition as the report lists it; 0 when absent.
uint64_t OemStart(const std::string& report) {
  // The trailing space belongs to the search text: what follows it starts with the digits, and
  // stoull stops at the first character that is not one. A row "Windows OEMパーティション 79872,81919"
  // therefore gives 79872. Both find() and size() count bytes, so the multibyte name does not
  // upset the offset.
  const std::string name = "Windows OEMパーティション ";
  const size_t at = report.find(name);
  return at == std::string::npos ? 0 : std::stoull(report.substr(at + name.size()));
}

// The first path fails to open, so the GPT image, second in the list, has to be the one loaded. It
// keeps its position as its number, which is why the list begins at phy1 and not phy0.
TEST(QtDialog, StartLoadsTheFirstDriveThatOpens) {
  DiskImage gpt(kWindowsGptBytes), mbr(8ull << 20);
  WriteWindowsGpt(gpt);
  mbr.WriteMbr({{0x07, 2048, 8192}});
  QtDialogFixture f({"/nonexistent/quillet-drive", gpt.Path(), mbr.Path()});
  f.Start();

  // What the logic shows on its own, for comparison with what the widgets show.
  TestDialog core({gpt.Path()});
  // This second instance gets the GPT image alone, so its report is the one the dialog must arrive
  // at after skipping the bad path.
  core.core.OnInitDialog();

  // The path that did not open is named in one box; the numbers stay.
  ASSERT_EQ(f.Messages().size(), 1u);
  EXPECT_TRUE(f.Messages()[0].text.startsWith(Q(text::kPathsNotOpened)));
  EXPECT_EQ(f.Items(kIdDriveList), QStringList({"phy1", "phy2"}));
  EXPECT_EQ(f.Combo(kIdDriveList)->currentText(), "phy1");
  EXPECT_EQ(f.SectorCount(), std::to_string(kWindowsGptBytes / 512));
  EXPECT_EQ(f.Report(), core.report());
  // The text box separates lines with "\n" while the report uses "\r\n", so the expected text is
  // converted before the comparison. Each pass searches from the start and removes one "\r", and
  // the loop ends when no pair is left.
  EXPECT_EQ(f.ReportBox()->toPlainText().toStdString() + "\n", [&] {
    std::string shown = core.report();
    for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.replace(at, 2, "\n");
    return shown + "\n";
  }());
  EXPECT_TRUE(f.Button(kIdTidy)->isEnabled());
  EXPECT_EQ(f.Items(kIdMarginList), QStringList({"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}));
  EXPECT_EQ(f.Combo(kIdMarginList)->currentIndex(), 0);
  EXPECT_EQ(f.Combo(kIdMarginList)->currentText(), "0");
  EXPECT_TRUE(HasFocus(f.Combo(kIdDriveList)));
}

TEST(QtDialog, PickingAnotherDriveReloadsAndPickingTheShownOneDoesNot) {
  DiskImage gpt(kWindowsGptBytes), mbr(8ull << 20);
  WriteWindowsGpt(gpt);
  mbr.WriteMbr({{0x07, 2048, 8192}});
  QtDialogFixture f({gpt.Path(), mbr.Path()});
  f.Start();
  // rfind with position 0 can match only at the very beginning, so a result of 0 means "starts
  // with". The tests below use the same idiom.
  ASSERT_EQ(f.Report().rfind("[GPT]\r\n", 0), 0u);

  f.PickDrive(1);
  EXPECT_EQ(f.Report().rfind("[MBR]\r\n", 0), 0u);
  // 8 MiB in sectors of 512 bytes: 8388608 / 512 = 16384.
  EXPECT_EQ(f.SectorCount(), "16384");
  EXPECT_FALSE(f.Button(kIdTidy)->isEnabled());

  // Sector 0 of the shown drive is wiped: picking it again must not reload.
  mbr.Write(0, std::vector<uint8_t>(512, 0));
  // The signal is emitted by hand with the index already current, as when a user opens the list
  // and picks the same entry. The report must still say [MBR]; a reload would have read the wiped
  // sector.
  emit f.Combo(kIdDriveList)->activated(1);
  EXPECT_EQ(f.Report().rfind("[MBR]\r\n", 0), 0u);

  f.PickDrive(0);
  EXPECT_EQ(f.Report().rfind("[GPT]\r\n", 0), 0u);
  EXPECT_TRUE(f.Button(kIdTidy)->isEnabled());
  // Leaving the drive and coming back does reload it. This also proves that the wipe took effect,
  // without which the unchanged report above would show nothing.
  f.PickDrive(1);
  EXPECT_EQ(f.Report(), text::kReportNone);
  EXPECT_TRUE(f.shown.empty());
}

// The primary's array moved to LBA 40 and its header saying so, CRC and all:
// a table that loads, though not where the tidy would write it.
void MoveArrayTo40(DiskImage& img) {
  WriteWindowsGpt(img);
  // The array is 128 entries of 128 bytes, 16384 bytes or 32 sectors. It goes from LBA 2-33 to LBA
  // 40-71; the ranges do not overlap, so clearing the old place afterwards leaves the copy whole.
  img.Write(40 * 512, img.Read(2 * 512, 16384));
  img.Write(2 * 512, std::vector<uint8_t>(16384, 0));
  std::vector<uint8_t> header = img.ReadSectors(1, 1);
  // The field is a little-endian 64-bit number that held 2, so writing its lowest byte is enough
  // to make it 40.
  header[72] = 40;  // PartitionEntryLBA
  // The checksum covers the 92 header bytes, the field just changed among them, so it has to be
  // computed last. The array's own checksum stays right because its bytes were moved unaltered.
  SetHeaderCrc(header, 92);
  img.Write(512, header);
}

// A greyed 整理 says why in its tip, which screen readers say with the
// button as its description (a greyed button takes no focus to show a tip).
TEST(QtDialog, TidyButtonIsEnabledExactlyForAMovableGptAndTellsWhyNot) {
  struct Case {
    const char* name;
    // A plain function pointer takes both the named writers and the lambdas below, as long as
    // those capture nothing.
    void (*write)(DiskImage&);
    const char* reportStart;
    bool enabled;
    const char* tip;
  };
  const Case cases[] = {
      {"Windows GPT with ESP and OEM", WriteWindowsGpt, "[GPT]\r\n", true, ""},
      {"GPT with a non-Windows type",
       [](DiskImage& img) {
         img.WriteGpt({{kLinuxFs, 2048, 100000, "root"}});
       },
       "0:", false, "Windows以外の種類のパーティションがあるため、整理できません。"},
      {"GPT with a non-Windows type behind an ESP",
       [](DiskImage& img) {
         // The ESP alone would be something to move, so this case shows that a non-Windows type
         // decides the matter even when one is present.
         img.WriteGpt({{kEsp, 2048, 22527, "esp"}, {kLinuxFs, 22528, 100000, "root"}});
       },
       "0:", false, "Windows以外の種類のパーティションがあるため、整理できません。"},
      {"Windows GPT with nothing to move",
       [](DiskImage& img) {
         // Both types are Windows ones, so the report keeps its [GPT] start, but neither is an ESP
         // or an OEM partition and the button stays grey.
         img.WriteGpt({{kMsr, 2048, 10239, "msr"}, {kBasicData, 10240, 100000, "data"}});
       },
       "[GPT]\r\n", false,
       "移動するEFIシステムパーティションまたはWindows OEMパーティションがないため、整理できません。"},
      {"array where the tidy would not write it", MoveArrayTo40, "[GPT]\r\n", false,
       "GPTの領域の位置がパーティションテーブルの内容と合わないため、整理できません。"},
      {"MBR",
       [](DiskImage& img) {
         img.WriteMbr({{0x07, 2048, 8192}});
       },
       "[MBR]\r\n", false, "MBRのディスクは整理できません。整理できるのはGPTのディスクです。"},
      {"empty", [](DiskImage&) {}, "[None]\r\n", false, "ディスクにパーティションテーブルがないため、整理できません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskImage img(kWindowsGptBytes);
    c.write(img);
    QtDialogFixture f({img.Path()});
    f.Start();
    EXPECT_EQ(f.Report().rfind(c.reportStart, 0), 0u) << f.Report();
    EXPECT_EQ(f.Button(kIdTidy)->isEnabled(), c.enabled);
    EXPECT_TRUE(f.shown.empty());
    // The enabled case expects an empty tip, so a reason shown beside a usable button fails as
    // well.
    EXPECT_EQ(f.Button(kIdTidy)->toolTip(), Q(c.tip));
    EXPECT_EQ(f.Button(kIdTidy)->accessibleDescription(), Q(c.tip));
  }
}

// The tidy's boxes: text, caption, buttons, icon, owner and modality.
TEST(QtDialog, TidyShowsItsMessagesAndAnswersCount) {
  struct Box {
    const char* text;
    const char* caption;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
  };
  const Box invalid{text::kMarginInvalid, text::kCaptionError, QMessageBox::Ok, QMessageBox::Critical};
  const Box confirm{text::kConfirmTidy, text::kCaptionQuestion, QMessageBox::Ok | QMessageBox::Cancel,
                    QMessageBox::Question};
  const Box done{text::kTidyDone, text::kCaptionDone, QMessageBox::Ok, QMessageBox::Information};
  struct Case {
    const char* margin;
    int answer;
    std::vector<Box> expected;
    bool moved;
  };
  const Case cases[] = {
      {"10MB", QMessageBox::Ok, {invalid}, false},
      {"010", QMessageBox::Ok, {invalid}, false},
      {"10", QMessageBox::Cancel, {confirm}, false},
      {"10", QMessageBox::Ok, {confirm, done}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.margin) + (c.answer == QMessageBox::Ok ? " OK" : " Cancel"));
    DiskImage img(kWindowsGptBytes);
    WriteWindowsGpt(img);
    // LBA 79872-81919, 2048 sectors, is where the OEM partition lies before the tidy. The pattern
    // gives it recognisable content, so the bytes can be followed to the new place.
    img.FillPattern(79872, 2048, 7);
    const std::vector<uint8_t> oem = img.ReadSectors(79872, 2048);
    QtDialogFixture f({img.Path()});
    f.Start();
    const std::string before = f.Report();
    f.answers = {c.answer};
    f.TypeMargin(Q(c.margin));
    f.Click(kIdTidy);

    const auto messages = f.Messages();
    // A wrong count has to end the test here, because the loop indexes `expected` by the position
    // of the message shown.
    ASSERT_EQ(messages.size(), c.expected.size());
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i].text, Q(c.expected[i].text));
      EXPECT_EQ(messages[i].title, Q(c.expected[i].caption));
      EXPECT_EQ(messages[i].buttons, c.expected[i].buttons);
      EXPECT_EQ(messages[i].icon, c.expected[i].icon);
      EXPECT_TRUE(messages[i].ownedByDialog);
      EXPECT_TRUE(messages[i].modal);
    }
    // This compares pointers, not characters. It works because each case holds a copy of
    // `invalid`, whose `text` points to the same constant.
    if (c.expected.front().text == invalid.text) {
      EXPECT_TRUE(HasFocus(f.Combo(kIdMarginList)));
    }
    EXPECT_EQ(f.Report() != before, c.moved);
    EXPECT_EQ(f.dialog.Core().Dialog().rebootPending, c.moved);
    // The OEM partition holds the same bytes where the report now places it.
    const uint64_t start = OemStart(f.Report());
    // A missing OEM row would make `start` 0 and satisfy this check in the moved case. The byte
    // comparison after it then reads from sector 0, where the tables lie, and fails.
    EXPECT_EQ(start != 79872, c.moved);
    EXPECT_EQ(img.ReadSectors(start, 2048), oem);
  }
}

TEST(QtDialog, RestartReminderOnceAfterASuccessfulTidyHoweverTheDialogCloses) {
  enum class Close { EndButton, EnterKey, Escape, CloseButton };
  struct Case {
    const char* name;
    Close how;
    bool tidy;
    int result;
  };
  // The End button and Enter accept the dialog, Escape and the window's close button reject it.
  // The reminder depends on the tidy alone, so both results are tried with and without one.
  const Case cases[] = {
      {"終了 after a tidy", Close::EndButton, true, QDialog::Accepted},
      {"Enter after a tidy", Close::EnterKey, true, QDialog::Accepted},
      {"Escape after a tidy", Close::Escape, true, QDialog::Rejected},
      {"close button after a tidy", Close::CloseButton, true, QDialog::Rejected},
      {"終了 without a tidy", Close::EndButton, false, QDialog::Accepted},
      {"close button without a tidy", Close::CloseButton, false, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskImage img(kWindowsGptBytes);
    WriteWindowsGpt(img);
    QtDialogFixture f({img.Path()});
    f.Start();
    if (c.tidy) {
      // No margin is typed, so the tidy runs with the "0" the list starts on.
      f.Click(kIdTidy);
      ASSERT_EQ(f.CountShown(text::kCaptionDone), 1);
    }
    // Counted after the tidy has shown its own boxes, so the difference taken later holds only
    // what closing the dialog brought up.
    const size_t shownBefore = f.shown.size();
    switch (c.how) {
      case Close::EndButton:
        f.Click(kIdOk);
        break;
      case Close::EnterKey:
        // The key goes to the edit field of a combo box, not to a button, so the test covers Enter
        // passing from there to the dialog.
        f.Combo(kIdDriveList)->lineEdit()->setFocus();
        QTest::keyClick(f.Combo(kIdDriveList)->lineEdit(), Qt::Key_Return);
        break;
      case Close::Escape:
        f.Combo(kIdMarginList)->lineEdit()->setFocus();
        QTest::keyClick(f.Combo(kIdMarginList)->lineEdit(), Qt::Key_Escape);
        break;
      case Close::CloseButton:
        f.dialog.close();
        break;
    }
    EXPECT_FALSE(f.dialog.isVisible());
    // The result is read before the extra close() and reject() calls, since a reject could replace
    // an Accepted result.
    EXPECT_EQ(f.dialog.result(), c.result);
    f.dialog.close();  // a second close changes nothing
    f.dialog.reject();

    // The count spans all three attempts to close, so a reminder repeated by the second or third
    // would give 2. Stopping on a mismatch also keeps back() off an empty list.
    ASSERT_EQ(f.shown.size() - shownBefore, c.tidy ? 1u : 0u);
    if (c.tidy) {
      const ShownBox& reminder = f.shown.back();
      EXPECT_EQ(reminder.text, Q(text::kRestartPc));
      EXPECT_EQ(reminder.title, Q(text::kCaptionRun));
      EXPECT_EQ(reminder.buttons, QMessageBox::Ok);
      EXPECT_EQ(reminder.icon, QMessageBox::Information);
      EXPECT_TRUE(reminder.ownedByDialog);
    }
  }
}

TEST(QtDialog, ProgressLocksTheDialogWhileDataMoves) {
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  f.Start();

  // Runs from the progress bar's own event handling, in the middle of the move.
  bool seen = false;
  // The timer is queued before the click and fires once, when events are next processed. If that
  // happens with no progress dialog on top, `seen` stays false and the check after the click
  // fails, so the expectations inside cannot be skipped unnoticed.
  QTimer::singleShot(0, [&] {
    auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (!progress) return;
    seen = true;
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->parentWidget(), &f.dialog);
    EXPECT_FALSE(f.Button(kIdTidy)->isEnabled());
    EXPECT_FALSE(f.Button(kIdOk)->isEnabled());
    EXPECT_FALSE(f.Combo(kIdDriveList)->isEnabled());
    // Copying the report remains possible during the move, unlike the tidy, closing and changing
    // the drive.
    EXPECT_TRUE(f.Button(kIdClipboard)->isEnabled());
    f.dialog.close();  // refused while the move runs
    EXPECT_TRUE(progress->isVisible());
  });
  f.Click(kIdTidy);

  EXPECT_TRUE(seen);
  EXPECT_EQ(f.CountShown(text::kCaptionDone), 1);
  // The refused close must not bring up the restart reminder; that belongs to the dialog's real
  // closing, and the dialog is still open here.
  EXPECT_EQ(f.CountShown(text::kCaptionRun), 0);
  EXPECT_TRUE(f.dialog.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(f.Button(kIdOk)->isEnabled());
  EXPECT_TRUE(f.Combo(kIdDriveList)->isEnabled());
  // After the move the button follows the reload of the tidied drive.
  EXPECT_EQ(f.Button(kIdTidy)->isEnabled(), f.dialog.Core().State().tidyOffered);
}

TEST(QtDialog, AboutBoxOpensForItsCommandsOnly) {
  struct Case {
    unsigned id;
    bool opens;
  };
  // The expected answers fit comparing `id & 0xFFF0` with 0x10: 0x1F and 0x10010 both reduce to
  // 0x10 and open the box, while 0x0F reduces to 0 and 0x20 stays 0x20. The neighbours on either
  // side mark the edges of the range.
  const Case cases[] = {{0x10, true},    {0x1F, true},    {0x0F, false},   {0x20, false},
                        {0xF060, false}, {0xF020, false}, {0x10010, true}, {0x0, false}};
  DiskImage img(8ull << 20);
  QtDialogFixture f({img.Path()});
  f.Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // One dialog serves all the cases, so boxes left from the previous command are dropped before
    // counting.
    f.shown.clear();
    f.dialog.OnSysCommand(c.id);
    ASSERT_EQ(f.shown.size(), c.opens ? 1u : 0u);
    if (!c.opens) continue;
    const ShownBox& about = f.shown.front();
    EXPECT_FALSE(about.isMessage);
    EXPECT_EQ(about.title, Q(text::kAboutTitle));
    // The box's texts arrive joined by "|". Splitting them makes the version match one whole
    // label, not a part of a longer one.
    EXPECT_TRUE(about.text.split(QLatin1Char('|')).contains(Q(text::kAboutVersion)));
    EXPECT_TRUE(about.ownedByDialog);
    EXPECT_TRUE(about.modal);
  }
}

// The version is set once, in CMake's project(); the About box must show that
// one and not a copy of its own.
TEST(QtDialog, AboutBoxShowsTheProjectVersion) {
  DiskImage img(8ull << 20);
  QtDialogFixture f({img.Path()});
  f.Start();
  f.dialog.OnSysCommand(kIdmAboutBox);
  ASSERT_EQ(f.shown.size(), 1u);
  // The macro is a string literal joined to the text before it at compile time, so the expected
  // label comes from the build's version and not from the constant the dialog's texts use.
  EXPECT_TRUE(f.shown.front()
                  .text.split(QLatin1Char('|'))
                  .contains(QStringLiteral("Quillet Version " QUILLET_PROJECT_VERSION)));
}

TEST(QtDialog, RightClickMenuOffersTheAboutBox) {
  DiskImage img(8ull << 20);
  QtDialogFixture f({img.Path()});
  f.Start();
  QString itemText;
  RightClick(f.dialog, QPoint(5, 5), [&](QMenu& menu) {  // on the dialog's background
    // The text is copied out while the menu is open, since the key press that follows picks the
    // item and ends the menu.
    itemText = menu.actions().value(0)->text();
    QTest::keyClick(&menu, Qt::Key_A);  // the item's access key
  });

  EXPECT_EQ(itemText, Q(text::kAboutMenuItem));
  ASSERT_EQ(f.shown.size(), 1u);
  EXPECT_EQ(f.shown.front().title, Q(text::kAboutTitle));
}

TEST(QtDialog, ClipboardHoldsTheDriveLineAndTheReportAsTheOnlyFormat) {
  DiskImage gpt(kWindowsGptBytes);
  WriteWindowsGpt(gpt);
  struct Case {
    const char* name;
    std::string path;
    bool empty;
  };
  const Case cases[] = {{"GPT report", gpt.Path(), false}, {"no drive, empty report", "/nonexistent/quillet", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QtDialogFixture f({c.path});
    f.Start();
    // Content placed beforehand shows that the click replaces it. In the empty case this matters
    // most: a button that did nothing would leave this text behind, and the check for an empty
    // text would fail.
    QApplication::clipboard()->setText(QStringLiteral("earlier content"));
    f.Click(kIdClipboard);

    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), QStringList({"text/plain"}));
    const QString text = data->text();
    EXPECT_EQ(text.isEmpty(), c.empty);
    if (!c.empty) {
      // The drive line as the window shows it, then the report.
      const QString driveLine = QString::fromStdString(f.dialog.Services().ControlText(kIdDriveName));
      ASSERT_TRUE(driveLine.startsWith(QString::fromStdString(gpt.Path()))) << driveLine.toStdString();
      // The pieces are joined here from the window's drive line and the logic's report, so the
      // copy must match both exactly, with one line break between them.
      EXPECT_EQ(text.toStdString(), driveLine.toStdString() + "\r\n" + f.dialog.Core().State().statusText);
      EXPECT_TRUE(text.startsWith(driveLine + QLatin1String("\r\n[GPT]\r\n")));
      // One break ends the drive line, one ends "[GPT]" and four more belong to the rest of the
      // report. The equal count of bare "\n" below shows that each one is part of a "\r\n" pair.
      EXPECT_EQ(text.count(QLatin1String("\r\n")), 6);
      EXPECT_EQ(text.count(QLatin1Char('\n')), 6);
    }
  }
}

}  // namespace
}  // namespace quillet::test
