// The dialogs with each Japanese font a user may have, each one alone on
// the system as fontconfig sees it: every text whole inside its control, no
// two controls overlapping, the font really used; and with no Japanese font
// at all, one warning naming the packages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "common/text.h"
#include "message_box_test.h"
#include "qt_dialog_fixture.h"
#include "res/messages.h"
#include "run_command.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/dialog_font.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/template_dialog.h"

namespace quillet::test {
namespace {

// The controls of a dialog, named for the messages.
std::vector<QWidget*> Controls(QWidget& dialog) {
  std::vector<QWidget*> controls;
  for (QObject* child : dialog.children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) controls.push_back(w);
  return controls;
}

std::string Describe(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return "label \"" + label->text().toStdString() + "\"";
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return "button \"" + button->text().toStdString() + "\"";
  return w->metaObject()->className() + std::string(" ") + w->objectName().toStdString();
}

void ExpectTextsFitAndNothingOverlaps(QWidget& dialog) {
  const int gap = DialogUnitsToPixelsX(kTextGapUnits, BaseUnitsOf(dialog.font()));
  const std::vector<QWidget*> controls = Controls(dialog);
  for (QWidget* w : controls) {
    SCOPED_TRACE(Describe(w));
    const QFontMetrics fm(w->font());
    EXPECT_TRUE(dialog.rect().contains(w->geometry())) << "outside the window";
    if (auto* label = qobject_cast<QLabel*>(w); label && label->pixmap().isNull()) {
      EXPECT_LE(fm.horizontalAdvance(label->text()), w->width());
      EXPECT_LE(fm.height(), w->height());
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      EXPECT_LE(fm.horizontalAdvance(button->text()) + 2 * gap, w->width()) << "text touches the edges";
      EXPECT_LE(fm.height(), w->height());
    }
    // A drop-down's own field: each item whole beside the arrow, inside the
    // field's margins.
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) {
      const QLineEdit* field = combo->lineEdit();
      const QFontMetrics fieldFm(field->font());
      for (int i = 0; i < combo->count(); ++i) {
        SCOPED_TRACE(combo->itemText(i).toStdString());
        EXPECT_LE(fieldFm.horizontalAdvance(combo->itemText(i)) + kFieldMargins, field->contentsRect().width());
        EXPECT_LE(fieldFm.height(), field->height());
      }
    }
  }
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
          << Describe(controls[i]) << " overlaps " << Describe(controls[j]);
}

// Run on its own by EachJapaneseFontAlone with one font; in the ordinary
// run, with the font the system gives.
TEST(QtFontLayout, EveryTextFitsAndNoControlsOverlap) {
  const char* expected = std::getenv("QUILLET_EXPECT_FONT");
  if (expected) {
    EXPECT_EQ(DialogFontFamily(), QString::fromUtf8(expected));
  }
  DiskImage img(kWindowsGptBytes);
  WriteWindowsGpt(img);
  QtDialogFixture f({img.Path()});
  f.Start();
  // The sector count of an 8 TB drive, and the drive line of such a VM image.
  f.dialog.Services().SetControlText(kIdSectorCount, "15628053168");
  f.dialog.Services().SetControlText(kIdDriveName, img.Path() + "  7.3 TiB  " + Format(text::kDriveImageOf, "qcow2"));
  {
    SCOPED_TRACE("main dialog");
    ExpectTextsFitAndNothingOverlaps(f.dialog);
  }
  CAboutDlg about(&f.dialog);
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  {
    SCOPED_TRACE("About box");
    ExpectTextsFitAndNothingOverlaps(about);
  }
  {
    SCOPED_TRACE("question with a long drive path");
    ExpectTheQuestionShowsALongDrivePath(QStringLiteral("confirm-long-drive-path-font-%1")
                                             .arg(QString::fromUtf8(expected ? expected : "default"))
                                             .replace(' ', '-'));
  }
  std::printf("dialog size %dx%d with %s\n", f.dialog.width(), f.dialog.height(),
              DialogFontFamily().toStdString().c_str());
  if (expected)
    SaveScreenshot(f.dialog, QStringLiteral("main-dialog-font-%1").arg(QString::fromUtf8(expected)).replace(' ', '-'));
}

// A fontconfig set-up that sees only the font files given (and keeps its
// cache in the scratch directory).
class OnlyTheseFonts {
 public:
  explicit OnlyTheseFonts(const std::vector<std::string>& files) {
    const QString fonts = dir_.filePath(QStringLiteral("fonts"));
    QDir().mkpath(fonts);
    for (const std::string& file : files)
      QFile::link(QString::fromStdString(file),
                  fonts + QLatin1Char('/') + QFileInfo(QString::fromStdString(file)).fileName());
    QFile conf(dir_.filePath(QStringLiteral("fonts.conf")));
    EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                              "<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                   .arg(fonts, dir_.filePath(QStringLiteral("cache")))
                   .toUtf8());
  }
  std::string Config() const { return dir_.filePath(QStringLiteral("fonts.conf")).toStdString(); }

 private:
  QTemporaryDir dir_;
};

// The file of an installed family, as fontconfig lists it.
std::string FontFile(const std::string& family) {
  const CommandResult r = RunCommand({"fc-list", ":family=" + family, "file"});
  const std::string first = r.out.substr(0, r.out.find('\n'));
  return first.substr(0, first.rfind(':'));
}

CommandResult RunThisTestAlone(const std::string& fontConfig, const std::string& expectFont) {
  std::vector<std::string> argv = {"env", "FONTCONFIG_FILE=" + fontConfig};
  if (!expectFont.empty()) argv.push_back("QUILLET_EXPECT_FONT=" + expectFont);
  argv.push_back(QCoreApplication::applicationFilePath().toStdString());
  argv.push_back("--gtest_filter=QtFontLayout.EveryTextFitsAndNoControlsOverlap");
  return RunCommand(argv);
}

TEST(QtFontLayout, EachJapaneseFontAlone) {
  for (const char* family : {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP", "VL Gothic", "VL PGothic"}) {
    SCOPED_TRACE(family);
    const std::string file = FontFile(family);
    ASSERT_FALSE(file.empty()) << "not installed (scripts/setup.sh installs it)";
    const OnlyTheseFonts fonts({file});
    const CommandResult r = RunThisTestAlone(fonts.Config(), family);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(text::kNoJapaneseFontLine), std::string::npos);
    const size_t size = r.out.find("dialog size ");
    if (size != std::string::npos) std::printf("%s\n", r.out.substr(size, r.out.find('\n', size) - size).c_str());
  }
}

TEST(QtFontLayout, NoJapaneseFontWarnsOnceNamingThePackages) {
  const std::string latin = FontFile("DejaVu Sans");
  ASSERT_FALSE(latin.empty());
  const OnlyTheseFonts fonts({latin});
  // The child makes the main dialog and the About box: two dialog fonts, one warning.
  const CommandResult r = RunThisTestAlone(fonts.Config(), "");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string line = text::kNoJapaneseFontLine;
  const size_t at = r.err.find(line);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "warned twice";
  for (const char* package : {"fonts-ipafont-gothic", "fonts-noto-cjk"})
    EXPECT_NE(line.find(package), std::string::npos) << package;
}

}  // namespace
}  // namespace quillet::test
