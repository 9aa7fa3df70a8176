#include "qt_dialog_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace quillet::test {

QtDialogFixture::QtDialogFixture(std::vector<std::string> paths, uint32_t sectorSize)
    : opener(sectorSize), dialog(opener, DriveMap::FromPaths(paths)) {
  dialog.Services().SetModalRunner([this](QDialog& box) {
    ShownBox s;
    s.title = box.windowTitle();
    s.ownedByDialog = box.parentWidget() == &dialog;
    s.modal = box.windowModality() == Qt::ApplicationModal;
    if (auto* message = qobject_cast<QMessageBox*>(&box)) {
      s.isMessage = true;
      s.text = message->text();
      s.icon = message->icon();
      s.buttons = message->standardButtons();
      shown.push_back(s);
      if (!(s.buttons & QMessageBox::Cancel)) return int(QMessageBox::Ok);
      const int answer = answers.empty() ? int(QMessageBox::Ok) : answers.front();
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

void QtDialogFixture::PickDrive(int index) {
  QComboBox* combo = Combo(1000);
  combo->setFocus();
  while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
  while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
}

void QtDialogFixture::TypeMargin(const QString& text) {
  QLineEdit* field = Combo(1003)->lineEdit();
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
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

void WriteWindowsGpt(DiskImage& img) {
  img.WriteGpt({{kEsp, 2048, 22527, "EFI system partition"},
                {kMsr, 22528, 30719, "Microsoft reserved partition"},
                {kBasicData, 30720, 79871, "Basic data partition"},
                {kOem, 79872, 81919, "回復"}});
}

}  // namespace quillet::test
