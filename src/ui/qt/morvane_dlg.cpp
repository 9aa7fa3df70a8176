#include "ui/qt/morvane_dlg.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include "common/text.h"
#include "res/control_ids.h"
#include "res/dialog_template.h"
#include "res/messages.h"
#include "ui/qt/app_icon.h"
#include "ui/qt/dialog_font.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/template_dialog.h"
#include "ui/qt/template_widgets.h"
#include "ui/undo_handler.h"

namespace quillet {

namespace {
// How long the first showing may take on a slow desktop before the drives
// load anyway.
constexpr int kExposeWaitMs = 2000;

// The notice line as screen readers meet it: an alert, named by its text,
// so that it is announced when it shows and when its text changes.
class NoticeAccessible : public QAccessibleWidget {
 public:
  explicit NoticeAccessible(QWidget* label) : QAccessibleWidget(label, QAccessible::AlertMessage) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* NoticeAccessibleFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QLabel") || !object || object->objectName() != ControlName(kIdLoadNotice))
    return nullptr;
  return new NoticeAccessible(static_cast<QWidget*>(object));
}

}  // namespace

CMorvaneDlg::CMorvaneDlg(DriveOpener& opener, DriveMap driveMap, std::string backupFolder, QWidget* parent)
    // A top-level window of its own (own taskbar entry), fixed in size, with
    // a minimise box and no maximise box.
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      services_(*this),
      core_(services_, opener, std::move(driveMap), std::move(backupFolder)) {
  setWindowTitle(QString::fromUtf8(text::kAppTitle));
  setWindowIcon(AppIcon());
  setFont(DialogFont());
  static const bool noticeFactory = (QAccessible::installFactory(NoticeAccessibleFactory), true);
  (void)noticeFactory;
  CreateControls();
  ConnectControls();
}

void CMorvaneDlg::CreateControls() {
  const WidestItem widest[] = {{kIdDriveList, QString::fromStdString(Format(text::kDriveItem, 9))},
                               {kIdMarginList, QStringLiteral("100")}};
  BuildTemplateDialog(*this, kMainDialogControls, kMainDialogWidth, kMainDialogHeight, widest);
  AddInfoLines();
  NameControlsByTheirLabels();
}

QLabel* CMorvaneDlg::TemplateLabel(const char* text) const {
  for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (label->text() == QString::fromUtf8(text)) return label;
  return nullptr;
}

// Two lines in the template's free room, which move no control of it: the
// drive shown by name, right of the drive list, and what its load found
// that the report leaves out, with the warning icon, above ステータス.
void CMorvaneDlg::AddInfoLines() {
  const DialogBaseUnits base = BaseUnitsOf(font());
  const int gap = DialogUnitsToPixelsX(8, base), edge = DialogUnitsToPixelsX(20, base);
  const QFontMetrics fm(font());

  const QRect list = findChild<QComboBox*>(ControlName(kIdDriveList))->geometry();
  auto* name = new QLabel(this);
  name->setObjectName(ControlName(kIdDriveName));
  name->setTextFormat(Qt::PlainText);
  name->setProperty(kElideProperty, true);
  // Named by its text (announced as it changes), described by what it is.
  name->setAccessibleDescription(QString::fromUtf8(text::kDriveNameAccessible));
  const int nameX = list.right() + 1 + gap;
  name->setGeometry(nameX, list.y() + (list.height() - fm.height()) / 2, width() - edge - nameX, fm.height());

  const QRect margin = findChild<QComboBox*>(ControlName(kIdMarginList))->geometry();
  const QLabel* status = TemplateLabel("ステータス");
  const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  const int top = margin.bottom() + 1 + DialogUnitsToPixelsY(6, base);
  auto* icon = new QLabel(this);
  icon->setObjectName(ControlName(kIdLoadNotice) + QLatin1String("icon"));
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize, iconSize));
  icon->setGeometry(edge, top, iconSize, iconSize);
  icon->hide();
  auto* notice = new QLabel(this);
  notice->setObjectName(ControlName(kIdLoadNotice));
  notice->setTextFormat(Qt::PlainText);
  notice->setWordWrap(true);
  notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notice->setProperty(kHideWhenEmptyProperty, true);
  notice->setAccessibleDescription(QString::fromUtf8(text::kLoadNoticeAccessible));
  const int noticeX = edge + iconSize + DialogUnitsToPixelsX(4, base);
  const int bottom = status ? status->y() - DialogUnitsToPixelsY(2, base) : top + 2 * fm.height();
  notice->setGeometry(noticeX, top, width() - edge - noticeX, qMax(fm.height(), bottom - top));
  notice->hide();
}

// Screen readers name a control by the label in front of it, not by its value.
void CMorvaneDlg::NameControlsByTheirLabels() {
  const std::pair<const char*, int> pairs[] = {
      {"デバイス選択", kIdDriveList}, {"OEMマージン", kIdMarginList}, {"ステータス", kIdReport}};
  for (const auto& [text, id] : pairs) {
    QWidget* control = findChild<QWidget*>(ControlName(id));
    if (QLabel* label = TemplateLabel(text); label && control) {
      label->setBuddy(control);
      control->setAccessibleName(label->text());
      // The keys go to a drop-down's edit field, which screen readers
      // announce on its own, so that is named too.
      if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(label->text());
    }
  }
}

void CMorvaneDlg::ConnectControls() {
  // A pick by the user, by mouse, keys or wheel; selecting from the code
  // does not count as a change.
  connect(findChild<QComboBox*>(ControlName(kIdDriveList)), &QComboBox::activated, this,
          [this] { core_.OnDriveSelChange(); });
  connect(findChild<QPushButton*>(ControlName(kIdTidy)), &QPushButton::clicked, this, [this] { core_.OnTidy(); });
  connect(findChild<QPushButton*>(ControlName(kIdOk)), &QPushButton::clicked, this, [this] { OnOk(); });
  connect(findChild<QPushButton*>(ControlName(kIdClipboard)), &QPushButton::clicked, this,
          [this] { core_.OnCopyReport(); });
  connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, [this] { OnRefresh(); });
}

void CMorvaneDlg::OnRefresh() {
  if (!services_.Busy()) core_.OnRefresh();
}

void CMorvaneDlg::OnInitDialog() {
  if (initialised_) return;
  initialised_ = true;
  // Before the drives load: without Japanese glyphs no other text reads.
  if (!HasJapaneseGlyphs(font()))
    services_.ShowMessage(text::kNoJapaneseFontNotice, text::kCaptionWarning, MessageButtons::Ok, MessageIcon::None);
  core_.OnInitDialog();
  services_.FocusControl(kIdDriveList);
}

int CMorvaneDlg::DoModal() {
  // The window shows before the drives load, so that a load error's box
  // appears over it rather than alone before it. Modal from the start:
  // exec() cannot make a window modal that is already shown.
  // Nothing can be clicked before the drives have loaded.
  setWindowModality(Qt::ApplicationModal);
  setEnabled(false);
  if (const QScreen* shownOn = screen()) FitInto(shownOn->availableGeometry());
  show();
  QElapsedTimer waited;
  waited.start();
  while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < kExposeWaitMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  setEnabled(true);
  OnInitDialog();
  return exec();
}

void CMorvaneDlg::FitInto(const QRect& available) {
  // The frame the window manager adds, guessed where the window has none yet.
  const QSize frame = frameGeometry().size() - size();
  const QSize room = available.size() - (frame.isEmpty() ? QSize(16, 40) : frame);
  const QSize need = size();
  if (need.width() <= room.width() && need.height() <= room.height()) return;
  // Too small a screen (a high scale factor): the template's layout stays as
  // it is, and the window shows as much of it as fits, behind scroll bars.
  auto* content = new QWidget;
  content->setFixedSize(need);
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!w->isWindow()) w->setParent(content);
  auto* area = new QScrollArea(this);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(content);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area);
  setMinimumSize(0, 0);
  setMaximumSize(need);
  resize(need.boundedTo(room));
}

void CMorvaneDlg::OnSysCommand(unsigned id) {
  // Other commands belong to the window manager, which handles them itself.
  core_.OnSysCommand(id);
}

void CMorvaneDlg::OnUndo(const std::string& backupFile) {
  if (!services_.Busy()) core_.OnUndo(backupFile);
}

void CMorvaneDlg::OnOk() {
  core_.OnOk();
  accept();
}

void CMorvaneDlg::done(int result) {
  if (services_.Busy()) return;
  QDialog::done(result);
  core_.OnDestroy();
}

// Each backup by when it was saved and what it holds, with its path (which
// the 完了 box of its tidy gave) as the tip; `picked` is set when the user picks one. With none,
// the one item says so and where the dialog looked.
void CMorvaneDlg::AddUndoMenu(QMenu& menu, std::string& picked) {
  QMenu* undo = menu.addMenu(QString::fromUtf8(text::kUndoMenuItem));
  undo->setToolTipsVisible(true);
  const std::vector<std::string> backups = core_.UndoChoices();
  if (backups.empty())
    undo->addAction(QString::fromStdString(Format(text::kUndoNoBackups, core_.Context().backupFolder.c_str())))
        ->setEnabled(false);
  for (const std::string& file : backups) {
    QAction* item = undo->addAction(QString::fromStdString(UndoChoiceText(file)));
    item->setToolTip(QString::fromStdString(file));
    connect(item, &QAction::triggered, this, [&picked, file] { picked = file; });
  }
}

void CMorvaneDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* about = menu.addAction(QString::fromUtf8(text::kAboutMenuItem));
  about->setData(kIdmAboutBox);
  QAction* refresh = menu.addAction(QString::fromUtf8(text::kRefreshMenuItem));
  refresh->setShortcut(QKeySequence(Qt::Key_F5));  // shown beside the item; the dialog's shortcut acts
  menu.addSeparator();
  std::string undoFile;
  AddUndoMenu(menu, undoFile);
  QAction* chosen = menu.exec(event->globalPos());
  if (!undoFile.empty())
    OnUndo(undoFile);
  else if (chosen == refresh)
    OnRefresh();
  else if (chosen)
    OnSysCommand(chosen->data().toUInt());
}

}  // namespace quillet
