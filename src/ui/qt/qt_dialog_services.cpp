#include "ui/qt/qt_dialog_services.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

#include "res/control_ids.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/message_box.h"
#include "ui/qt/template_widgets.h"

namespace quillet {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string S(const QString& text) { return text.toStdString(); }

// The report's lines end in CR LF; the text box breaks lines at LF alone.
QString ForDisplay(const std::string& text) { return Q(text).replace(QLatin1String("\r\n"), QLatin1String("\n")); }

// Controls that a running data move locks: the tidy, the end of the dialog
// and the drive list could otherwise be reached from the progress bar's
// event handling.
constexpr int kLockedWhileMoving[] = {kIdTidy, kIdOk, kIdDriveList};

void SetLabelText(QLabel& label, const QString& text) {
  if (label.property(kElideProperty).toBool()) {
    const QString shown = QFontMetrics(label.font()).elidedText(text, Qt::ElideMiddle, label.width());
    label.setText(shown);
    label.setToolTip(shown == text ? QString() : text);
  } else {
    label.setText(text);
  }
  if (label.property(kHideWhenEmptyProperty).toBool()) {
    label.setVisible(!text.isEmpty());
    if (QWidget* parent = label.parentWidget())
      if (auto* icon = parent->findChild<QLabel*>(label.objectName() + QLatin1String("icon")))
        icon->setVisible(!text.isEmpty());
  }
}

}  // namespace

QtDialogServices::~QtDialogServices() = default;

QWidget* QtDialogServices::Control(int id) const { return dialog_.findChild<QWidget*>(ControlName(id)); }

void QtDialogServices::SetControlText(int id, const std::string& text) {
  QWidget* w = Control(id);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    SetLabelText(*label, Q(text));
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    combo->setEditText(Q(text));
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
    boxTexts_[id] = text;
    edit->setPlainText(ForDisplay(text));
  } else if (auto* button = qobject_cast<QPushButton*>(w)) {
    button->setText(Q(text));
  }
}

std::string QtDialogServices::ControlText(int id) {
  QWidget* w = Control(id);
  if (auto* label = qobject_cast<QLabel*>(w))
    return S(label->toolTip().isEmpty() || !label->property(kElideProperty).toBool() ? label->text()
                                                                                     : label->toolTip());
  if (auto* combo = qobject_cast<QComboBox*>(w)) return S(combo->currentText());
  if (qobject_cast<QPlainTextEdit*>(w)) return boxTexts_[id];
  if (auto* button = qobject_cast<QPushButton*>(w)) return S(button->text());
  return {};
}

void QtDialogServices::EnableControl(int id, bool enable) {
  if (auto locked = lockedControls_.find(id); locked != lockedControls_.end()) {
    locked->second = enable;  // takes effect when the move has ended
    return;
  }
  if (QWidget* w = Control(id)) w->setEnabled(enable);
}

bool QtDialogServices::IsControlEnabled(int id) {
  if (auto locked = lockedControls_.find(id); locked != lockedControls_.end()) return locked->second;
  QWidget* w = Control(id);
  return w && w->isEnabled();
}

// Also its description, which screen readers say with the control's name
// where a greyed button shows no tip.
void QtDialogServices::SetControlTip(int id, const std::string& tip) {
  if (QWidget* w = Control(id)) {
    w->setToolTip(Q(tip));
    w->setAccessibleDescription(Q(tip));
  }
}

int QtDialogServices::AddListItem(int id, const std::string& text) {
  auto* combo = qobject_cast<QComboBox*>(Control(id));
  if (!combo) return -1;
  const QString item = Q(text);
  int at = combo->count();
  if (combo->property(kSortedProperty).toBool()) {
    // A sorted list puts an item after those that do not sort behind it,
    // comparing without regard to case.
    at = 0;
    while (at < combo->count() && QString::compare(combo->itemText(at), item, Qt::CaseInsensitive) <= 0) ++at;
  }
  // Keep the edit field: inserting into an empty list would select the item.
  const QString editText = combo->currentText();
  const int selected = combo->currentIndex();
  combo->insertItem(at, item);
  combo->setCurrentIndex(selected < 0 ? -1 : (selected >= at ? selected + 1 : selected));
  combo->setEditText(editText);
  return at;
}

void QtDialogServices::SelectListItem(int id, int index) {
  auto* combo = qobject_cast<QComboBox*>(Control(id));
  if (!combo) return;
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

int QtDialogServices::SelectedListItem(int id) {
  auto* combo = qobject_cast<QComboBox*>(Control(id));
  return combo ? combo->currentIndex() : -1;
}

void QtDialogServices::SetListItemTip(int id, int index, const std::string& tip) {
  auto* combo = qobject_cast<QComboBox*>(Control(id));
  if (combo && index >= 0 && index < combo->count()) combo->setItemData(index, Q(tip), Qt::ToolTipRole);
}

std::string QtDialogServices::ListItemText(int id, int index) {
  auto* combo = qobject_cast<QComboBox*>(Control(id));
  if (!combo || index < 0 || index >= combo->count()) return {};
  return S(combo->itemText(index));
}

void QtDialogServices::FocusControl(int id) {
  if (QWidget* w = Control(id)) w->setFocus(Qt::OtherFocusReason);
}

int QtDialogServices::RunModal(QDialog& box) {
  box.setWindowModality(Qt::ApplicationModal);
  return runner_ ? runner_(box) : box.exec();
}

MessageAnswer QtDialogServices::ShowMessage(const std::string& text, const std::string& caption, MessageButtons buttons,
                                            MessageIcon icon) {
  return ShowMessageWithDetails(text, caption, buttons, icon, {}, {});
}

MessageAnswer QtDialogServices::ShowMessageWithDetails(const std::string& text, const std::string& caption,
                                                       MessageButtons buttons, MessageIcon icon,
                                                       const std::string& informative, const std::string& details) {
  MessageBox box(dialog_, text, caption, buttons, icon, informative, details);
  const MessageAnswer answer = MessageBox::AnswerOf(buttons, RunModal(box));
  // The work an answer starts holds the event loop: the box leaves the
  // screen first and the dialog behind it is painted again, at once and
  // without handling any other event.
  box.hide();
  dialog_.repaint();
  return answer;
}

ProgressDialog& QtDialogServices::Progress() {
  if (!progress_) {
    for (int id : kLockedWhileMoving) {
      const bool enabled = IsControlEnabled(id);
      if (QWidget* w = Control(id)) w->setEnabled(false);
      lockedControls_[id] = enabled;
    }
    progress_ = std::make_unique<ProgressDialog>(dialog_);
  }
  return *progress_;
}

void QtDialogServices::DescribeMove(int slot, const std::string& name, uint64_t fromLba, uint64_t toLba,
                                    uint64_t /*sectors*/, uint32_t sectorSize) {
  Progress().Describe(slot, name, fromLba, toLba, sectorSize);
}

void QtDialogServices::ReportProgress(uint64_t done, uint64_t total) { Progress().Show(done, total); }

void QtDialogServices::EndProgress() {
  progress_.reset();
  const auto locked = std::move(lockedControls_);
  lockedControls_.clear();
  for (const auto& [id, enabled] : locked)
    if (QWidget* w = Control(id)) w->setEnabled(enabled);
}

void QtDialogServices::SetBusy(bool busy) {
  if (!busy) {
    QApplication::restoreOverrideCursor();
    return;
  }
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // The wait blocks the event loop: what it says is painted before it.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtDialogServices::SetClipboardText(const std::string& text) {
  // Unicode text is the one format placed; the clipboard reports no failure.
  auto* data = new QMimeData;
  data->setText(Q(text));
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setMimeData(data);
  else
    delete data;
}

void QtDialogServices::ShowAboutBox() {
  CAboutDlg about(&dialog_);
  RunModal(about);
}

}  // namespace quillet
