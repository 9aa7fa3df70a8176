/*
 * Drives the main dialog the way a user would, with QTest key presses and mouse clicks, and keeps
 * a record of the boxes it opens. The constructor installs a modal runner in place of real modal
 * loops; it appends to `shown`, takes replies from `answers`, and `Messages` and `CountShown` read
 * the record back. `Start` comes after construction, so a test can still change the dialog or the
 * script before the first box. The free functions take pictures, open context menus, read signal
 * handlers and lay out a test drive.
 */
#include "qt_dialog_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "ui/qt/message_box.h"

namespace quillet::test {

QtDialogFixture::QtDialogFixture(std::vector<std::string> paths, uint32_t sectorSize)
    : opener(sectorSize), dialog(opener, DriveMap::FromPaths(paths), backups.Path()) {
  // The runner captures `this`, so the fixture has to stay at one address while the dialog lives.
  dialog.Services().SetModalRunner([this](QDialog& box) {
    ShownBox s;
    s.title = box.windowTitle();
    s.ownedByDialog = box.parentWidget() == &dialog;
    s.modal = box.windowModality() == Qt::ApplicationModal;
    s.font = box.font();
    // The hook runs before the message's text and buttons are read, so a change it makes there is
    // recorded, while title and font are already taken.
    if (onBox) onBox(box);
    if (auto* message = qobject_cast<QMessageBox*>(&box)) {
      s.isMessage = true;
      s.text = message->text();
      s.icon = message->icon();
      s.buttons = message->standardButtons();
      // The whole short text: the box may show a long line shortened.
      auto* ours = qobject_cast<MessageBox*>(message);
      s.informative = ours ? ours->WholeInformativeText() : message->informativeText();
      s.details = message->detailedText();
      for (QAbstractButton* button : message->buttons()) s.buttonTexts << button->text();
      shown.push_back(s);
      // A box with neither Cancel nor No takes nothing from `answers`. With {Cancel} scripted, an
      // OK-only box followed by an OK/Cancel box gives Ok, then Cancel.
      if (!(s.buttons & (QMessageBox::Cancel | QMessageBox::No))) return int(QMessageBox::Ok);
      const int fallback = s.buttons & QMessageBox::Yes ? int(QMessageBox::Yes) : int(QMessageBox::Ok);
      const int answer = answers.empty() ? fallback : answers.front();
      if (!answers.empty()) answers.pop_front();
      return answer;
    }
    QStringList labels;
    for (QLabel* label : box.findChildren<QLabel*>())
      if (!label->text().isEmpty()) labels << label->text();
    s.text = labels.join(QLatin1Char('|'));
    shown.push_back(s);
    return int(QDialog::Accepted);
  });
}

void QtDialogFixture::Start() {
  dialog.OnInitDialog();
  dialog.show();
  dialog.activateWindow();  // keyboard focus needs the active window, under X too
  (void)QTest::qWaitForWindowActive(&dialog);
}

QStringList QtDialogFixture::Items(int id) {
  QStringList items;
  QComboBox* combo = Combo(id);
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// `index` must be an item of the list, since the loops end only on reaching it. Going from 2 to 0
// passes through 1.
void QtDialogFixture::PickDrive(int index) {
  QComboBox* combo = Combo(kIdDriveList);
  combo->setFocus();
  while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
  while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
}

void QtDialogFixture::TypeMargin(const QString& text) {
  QLineEdit* field = Combo(kIdMarginList)->lineEdit();
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
}

void SaveBoxScreenshot(QDialog& box, const QString& name) {
  // Qt gives the button that unfolds a message box's details the action role, so clicking it opens
  // them before the picture.
  if (auto* message = qobject_cast<QMessageBox*>(&box))
    for (QAbstractButton* b : message->buttons())
      if (message->buttonRole(b) == QMessageBox::ActionRole) b->click();
  box.show();
  (void)QTest::qWaitForWindowExposed(&box);
  SaveScreenshot(box, name);
  box.hide();
}

void QtDialogFixture::Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }

std::vector<ShownBox> QtDialogFixture::Messages() const {
  std::vector<ShownBox> messages;
  for (const ShownBox& s : shown)
    if (s.isMessage) messages.push_back(s);
  return messages;
}

int QtDialogFixture::CountShown(const char* title) const {
  int n = 0;
  for (const ShownBox& s : shown) n += s.title == QString::fromUtf8(title);
  return n;
}

void RightClick(QWidget& target, QPoint at, const std::function<void(QMenu&)>& onMenu) {
  bool handled = false;
  // Queued before the event is sent, because a menu with its own loop would hold `sendEvent` until
  // it closes. If no popup is open when the timer fires, `handled` stays false and the wait below
  // fails the test.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    handled = true;
    onMenu(*menu);
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, target.mapToGlobal(at));
  QApplication::sendEvent(&target, &event);
  // Some menus run a loop of their own, others just pop up.
  EXPECT_TRUE(QTest::qWaitFor([&] { return handled; }, 5000));
}

namespace {

QString ScreenshotPath(const QString& name) {
  QDir().mkpath(QStringLiteral(QUILLET_SCREENSHOT_DIR));
  const QString platform = QGuiApplication::platformName();
  // On xcb the name "menu" becomes menu-xcb.png; offscreen it stays menu.png.
  const QString suffix = platform == QLatin1String("offscreen") ? QString() : QLatin1Char('-') + platform;
  return QStringLiteral(QUILLET_SCREENSHOT_DIR "/%1%2.png").arg(name, suffix);
}

}  // namespace

void SaveScreenshot(QWidget& w, const QString& name) {
  const QString path = ScreenshotPath(name);
  EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
}

void SaveScreenshot(const QPixmap& picture, const QString& name) {
  const QString path = ScreenshotPath(name);
  EXPECT_TRUE(picture.save(path)) << path.toStdString();
}

void SaveScreenshot(const std::vector<QWidget*>& windows, const QString& name) {
  // Windows at (100,100) sized 200x100 and (250,150) sized 100x100 give a 250x150 picture, the
  // second drawn at (150,50).
  QRect all;
  for (QWidget* w : windows) all |= w->geometry();
  QImage picture(all.size(), QImage::Format_RGB32);
  picture.fill(Qt::darkGray);
  QPainter painter(&picture);
  for (QWidget* w : windows) {
    const QPoint at = w->geometry().topLeft() - all.topLeft();
    painter.fillRect(QRect(at, w->size()), w->palette().window());  // a box's grab leaves its ground clear
    painter.drawPixmap(at, w->grab());
  }
  painter.end();
  const QString path = ScreenshotPath(name);
  EXPECT_TRUE(picture.save(path)) << path.toStdString();
}

std::pair<void (*)(int), void (*)(int)> SignalDispositions() {
  struct sigaction interrupt {};
  struct sigaction terminate {};
  // With a null new action, sigaction only reads the current one.
  sigaction(SIGINT, nullptr, &interrupt);
  sigaction(SIGTERM, nullptr, &terminate);
  return {interrupt.sa_handler, terminate.sa_handler};
}

void WriteWindowsGpt(DiskImage& img) {
  // Sector ranges include their last sector: 2048 to 22527 is 20480 sectors, 10 MiB at 512 bytes
  // each.
  img.WriteGpt({{kEsp, 2048, 22527, "EFI system partition"},
                {kMsr, 22528, 30719, "Microsoft reserved partition"},
                {kBasicData, 30720, 79871, "Basic data partition"},
                {kOem, 79872, 81919, "回復"}});
}

}  // namespace quillet::test
