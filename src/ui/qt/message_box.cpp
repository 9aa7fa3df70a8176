#include "ui/qt/message_box.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <climits>

#include "res/messages.h"
#include "ui/qt/elided_lines.h"

namespace quillet {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr Qt::TextInteractionFlags kSelectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;

QLabel* InformativeLabel(QMessageBox& box) {
  return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
}

int WidestLine(const QFontMetrics& fm, const QString& lines) {
  int widest = 0;
  for (const QString& line : lines.split(QLatin1Char('\n'))) widest = qMax(widest, fm.horizontalAdvance(line));
  return widest;
}

// A message box keeps to a narrow width of its own and breaks a path at its
// dashes and slashes. Its short text is made as wide as its longest line
// (a drive's name, a backup's path), and the details that show the plan as
// wide as theirs, within the screen, so that no line of either breaks.
void WidenForLines(QMessageBox& box, const QString& informative, const QString& details) {
  const QFontMetrics fm(box.font());
  const QScreen* screen = box.screen();
  const int limit = screen ? screen->availableGeometry().width() * 9 / 10 : INT_MAX;
  if (QLabel* label = InformativeLabel(box))
    label->setMinimumWidth(qMin(WidestLine(fm, informative) + fm.averageCharWidth(), limit * 2 / 3));
  // On the details' box itself: the message box lays itself out anew as its
  // parts change. It has a frame and a scroll bar beside the text.
  if (auto* detailsBox = box.findChild<QTextEdit*>())
    detailsBox->setMinimumWidth(qMin(WidestLine(fm, informative + "\n" + details) + 4 * fm.averageCharWidth() +
                                         box.style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                                     limit));
}

}  // namespace

QMessageBox::Icon IconOf(MessageIcon icon, const std::string& caption) {
  if (icon == MessageIcon::Question) return QMessageBox::Question;
  if (caption == text::kCaptionError) return QMessageBox::Critical;
  if (caption == text::kCaptionWarning) return QMessageBox::Warning;
  if (caption == text::kCaptionDone || caption == text::kCaptionRun) return QMessageBox::Information;
  return QMessageBox::NoIcon;
}

MessageBox::MessageBox(QWidget& owner, const std::string& text, const std::string& caption, MessageButtons buttons,
                       MessageIcon icon, const std::string& informative, const std::string& details)
    : QMessageBox(&owner), informative_(Q(informative)) {
  // A window of its own takes the application's font, not the dialog's.
  setFont(owner.font());
  if (!informative.empty()) setInformativeText(informative_);
  if (!details.empty()) setDetailedText(Q(details));
  WidenForLines(*this, informative_, Q(details));
  setWindowTitle(Q(caption));
  setTextFormat(Qt::PlainText);
  setText(Q(text));
  setIcon(IconOf(icon, caption));
  // What a box says can be copied: an error's reason, a saved table's path.
  for (QLabel* label : {findChild<QLabel*>(QStringLiteral("qt_msgbox_label")), InformativeLabel(*this)})
    if (label) label->setTextInteractionFlags(kSelectable);
  SetButtons(buttons);
  if (!details.empty()) OpenDetailsToTheKeyboard();
  // The label is laid out anew without the box changing its size.
  if (QLabel* label = InformativeLabel(*this)) label->installEventFilter(this);
}

void MessageBox::SetButtons(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::YesNoCancel:
      setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      setEscapeButton(QMessageBox::Cancel);
      setDefaultButton(QMessageBox::Yes);
      break;
    case MessageButtons::YesNo:
      setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      setEscapeButton(QMessageBox::No);
      setDefaultButton(QMessageBox::Yes);
      break;
    case MessageButtons::OkCancel:
      setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      setEscapeButton(QMessageBox::Cancel);
      setDefaultButton(QMessageBox::Ok);
      break;
    case MessageButtons::Ok:
      setStandardButtons(QMessageBox::Ok);
      setEscapeButton(QMessageBox::Ok);
      setDefaultButton(QMessageBox::Ok);
      break;
  }
}

// The details' box takes no focus of its own and has no name; its button,
// once pressed, would take Enter from the default button and fold them again.
void MessageBox::OpenDetailsToTheKeyboard() {
  if (auto* plan = findChild<QTextEdit*>()) {
    plan->setFocusPolicy(Qt::StrongFocus);
    plan->setTabChangesFocus(true);
    plan->setTextInteractionFlags(kSelectable);
    plan->setAccessibleName(QString::fromUtf8(text::kPlanBoxName));
  }
  for (QAbstractButton* button : QMessageBox::buttons())
    if (buttonRole(button) == QMessageBox::ActionRole)
      if (auto* push = qobject_cast<QPushButton*>(button)) push->setAutoDefault(false);
}

void MessageBox::resizeEvent(QResizeEvent* event) {
  QMessageBox::resizeEvent(event);
  FitInformativeLines();
}

bool MessageBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == InformativeLabel(*this)) FitInformativeLines();
  return QMessageBox::eventFilter(watched, event);
}

// A question's short text names the drive (and the undo's file): a line too
// wide for the box is shortened in the middle to what the box shows of the
// label, keeping the file name, and the whole text is the label's tip and its
// name for a screen reader. The label may stand wider than the box when the
// screen leaves no room; its text then ends at the box's edge.
void MessageBox::FitInformativeLines() {
  QLabel* label = InformativeLabel(*this);
  if (!label || icon() != QMessageBox::Question) return;
  const int edge = layout() ? width() - layout()->contentsMargins().right() : width();
  const QRect text = label->contentsRect();
  const int room = qMin(text.right() + 1, edge - label->x()) - text.left();
  const QString shown = ElidedLines(QFontMetrics(label->font()), informative_, room);
  if (shown == label->text()) return;
  label->setText(shown);
  label->setToolTip(shown == informative_ ? QString() : informative_);
  label->setAccessibleName(shown == informative_ ? QString() : informative_);
}

MessageAnswer MessageBox::AnswerOf(MessageButtons buttons, int result) {
  switch (buttons) {
    case MessageButtons::YesNoCancel:
      return result == QMessageBox::Yes  ? MessageAnswer::Yes
             : result == QMessageBox::No ? MessageAnswer::No
                                         : MessageAnswer::Cancel;
    case MessageButtons::YesNo:
      return result == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    case MessageButtons::OkCancel:
      return result == QMessageBox::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    case MessageButtons::Ok:
      break;
  }
  return MessageAnswer::Ok;
}

}  // namespace quillet
