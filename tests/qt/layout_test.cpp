// The main dialog and the About box as windows: font, geometry in dialog
// units, control kinds, texts, tab order, window kind, icon, and a rendered
// picture of each for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <cmath>

#include "qt_dialog_fixture.h"
#include "res/dialog_template.h"
#include "res/messages.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/dialog_font.h"

namespace quillet::test {
namespace {

struct Base {
  int x, y;
};

// The dialog-unit rule written out on its own: x × baseX / 4 and
// y × baseY / 8 with the dialog font's Latin mean width and its height,
// counted up to 9/8 of its em.
Base BaseOf(const QFont& font) {
  const QFontMetrics fm(font);
  const int em = QFontInfo(font).pixelSize();
  return {qRound(fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0),
          std::min(fm.height(), int(std::ceil(em * 9 / 8.0)))};
}
int Px(int units, int base, int divisor) { return qRound(double(units) * base / divisor); }

// The control of a template row: by number, or a label by its text.
QWidget* FindControl(QWidget& dialog, const ControlTemplate& row) {
  if (row.id >= 0) return dialog.findChild<QWidget*>(QString::number(row.id));
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->objectName().isEmpty() &&
        (row.kind == ControlTemplate::Kind::Icon ? !label->pixmap().isNull() : label->text() == row.text))
      return label;
  return nullptr;
}

// Position and size of every control in pixels from its dialog units; kind
// and text as the template gives them.
void ExpectTemplateLayout(QWidget& dialog, const ControlTemplate* rows, size_t count, int width, int height) {
  const Base b = BaseOf(dialog.font());
  EXPECT_EQ(dialog.size(), QSize(Px(width, b.x, 4), Px(height, b.y, 8)));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // fixed size
  using Kind = ControlTemplate::Kind;
  for (size_t i = 0; i < count; ++i) {
    const ControlTemplate& row = rows[i];
    SCOPED_TRACE(std::string(row.text) + " " + std::to_string(row.id));
    QWidget* w = FindControl(dialog, row);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(QFontInfo(w->font()).family(), DialogFontFamily());
    const QRect g = w->geometry();
    EXPECT_EQ(g.x(), Px(row.x, b.x, 4));
    EXPECT_EQ(g.y(), Px(row.y, b.y, 8));
    switch (row.kind) {
      case Kind::Label:
        ASSERT_TRUE(qobject_cast<QLabel*>(w));
        if (row.id < 0) {  // a numbered label shows what the logic wrote into it
          EXPECT_EQ(static_cast<QLabel*>(w)->text(), QString::fromUtf8(row.text));
        }
        // At least the template's box; wider only to show the whole text.
        EXPECT_GE(g.width(), Px(row.width, b.x, 4));
        EXPECT_GE(g.height(), Px(row.height, b.y, 8));
        EXPECT_GE(g.width(), QFontMetrics(w->font()).horizontalAdvance(static_cast<QLabel*>(w)->text()));
        break;
      case Kind::DropDown:
      case Kind::SortedDropDown:
        ASSERT_TRUE(qobject_cast<QComboBox*>(w));
        EXPECT_TRUE(static_cast<QComboBox*>(w)->isEditable());
        EXPECT_EQ(g.width(), Px(row.width, b.x, 4));
        // The template height holds the field and its dropped list.
        EXPECT_LE(g.height(), Px(row.height, b.y, 8));
        break;
      case Kind::ReportBox:
      case Kind::Button:
      case Kind::DefaultButton:
        EXPECT_EQ(g.size(), QSize(Px(row.width, b.x, 4), Px(row.height, b.y, 8)));
        break;
      case Kind::Icon:
        ASSERT_TRUE(qobject_cast<QLabel*>(w));
        EXPECT_EQ(static_cast<QLabel*>(w)->pixmap().size(), QSize(32, 32));
        break;
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(button->text(), QString::fromUtf8(row.text));
      EXPECT_EQ(button->isDefault(), row.kind == Kind::DefaultButton);
    }
  }
}

TEST(QtLayout, DialogFontIsAPinnedJapaneseFont) {
  const QString family = DialogFontFamily();
  EXPECT_TRUE(family == QLatin1String(kDialogFont) || family == QLatin1String("IPAPGothic")) << family.toStdString();
  const QFontMetrics fm(DialogFont());
  for (const char* text : {"デバイス選択", "全セクタ数", "OEMマージン", "ステータス", "整理", "終了", "クリップボード"})
    for (QChar c : QString::fromUtf8(text)) EXPECT_TRUE(fm.inFontUcs4(c.unicode())) << text;
  // Dialog units use the Latin letters' width, not a CJK cell.
  const Base b = BaseOf(DialogFont());
  EXPECT_LT(b.x, fm.horizontalAdvance(QString::fromUtf8("全")));
}

TEST(QtLayout, MainDialogFollowsTemplate102) {
  DiskImage gpt(kWindowsGptBytes);
  WriteWindowsGpt(gpt);
  QtDialogFixture f({gpt.Path()});
  f.Start();
  QDialog& d = f.dialog;
  ExpectTemplateLayout(d, kMainDialogControls, std::size(kMainDialogControls), kMainDialogWidth, kMainDialogHeight);

  EXPECT_EQ(d.windowTitle(), QString::fromUtf8(text::kAppTitle));
  const Qt::WindowFlags flags = d.windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);  // a window of its own, with a taskbar entry
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(d.parentWidget(), nullptr);
  for (int size : {16, 24, 32, 48}) EXPECT_EQ(d.windowIcon().pixmap(size, size).size(), QSize(size, size)) << size;

  QPlainTextEdit* report = f.ReportBox();
  EXPECT_TRUE(report->isReadOnly());
  EXPECT_EQ(report->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(report->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_NE(report->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // Tab order is template order over the controls that take the focus.
  const std::vector<QWidget*> order = {f.Combo(kIdDriveList), f.Combo(kIdMarginList), report,
                                       f.Button(kIdTidy),     f.Button(kIdOk),        f.Button(kIdClipboard)};
  order.front()->setFocus();
  for (size_t i = 1; i <= order.size(); ++i) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* expected = order[i % order.size()];
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == expected || focused->parentWidget() == expected) << i;
  }
  SaveScreenshot(d, QStringLiteral("main-dialog"));
}

TEST(QtLayout, DriveListSortsAndMarginListTakesTypedText) {
  DiskImage img(8ull << 20);
  QtDialogFixture f({img.Path()});
  f.Start();
  QtDialogServices& ui = f.dialog.Services();
  for (const char* item : {"phy7", "phy3", "PHY5"}) ui.AddListItem(kIdDriveList, item);
  EXPECT_EQ(f.Items(kIdDriveList), QStringList({"phy0", "phy3", "PHY5", "phy7"}));
  EXPECT_EQ(f.Combo(kIdDriveList)->currentText(), "phy0");  // adding leaves the selection alone
  ui.AddListItem(kIdMarginList, "5");
  EXPECT_EQ(f.Items(kIdMarginList).back(), "5");
  // Typing into the margin field adds no item, completes nothing from the
  // list, and any text can stand there.
  for (const char* typed : {"1", "abc", "10"}) {
    f.TypeMargin(QString::fromUtf8(typed));
    EXPECT_EQ(ui.ControlText(kIdMarginList), typed);
  }
  // Enter in the field is the default button's: the dialog ends, no item added.
  QTest::keyClick(f.Combo(kIdMarginList)->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
  EXPECT_EQ(f.Items(kIdMarginList).size(), 12);
  EXPECT_GE(f.Combo(kIdMarginList)->maxVisibleItems(), 11);  // the whole margin list drops down
}

TEST(QtLayout, AboutBoxFollowsTemplate100) {
  CAboutDlg about;
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8(text::kAboutTitle));
  EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
  ExpectTemplateLayout(about, kAboutDialogControls, std::size(kAboutDialogControls), kAboutDialogWidth,
                       kAboutDialogHeight);
  SaveScreenshot(about, QStringLiteral("about-box"));
  QTest::keyClick(&about, Qt::Key_Escape);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
}  // namespace quillet::test
