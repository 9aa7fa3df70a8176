#include "ui/qt/template_widgets.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/qt/app_icon.h"
#include "ui/qt/labelled_combo_box.h"
#include "ui/qt/wheel_needs_focus.h"

namespace quillet {

namespace {

using Kind = ControlTemplate::Kind;

QLabel* CreateLabel(const ControlTemplate& row, QWidget& parent, const QRect& box) {
  auto* label = new QLabel(&parent);
  label->setTextFormat(Qt::PlainText);  // texts show as they are, "&" included
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setText(QString::fromUtf8(row.text));
  label->setGeometry(box);  // widened to its text with the whole dialog
  return label;
}

QComboBox* CreateDropDown(const ControlTemplate& row, QWidget& parent, const QRect& box) {
  auto* combo = new LabelledComboBox(&parent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);  // typing never adds an item
  combo->setProperty(kSortedProperty, row.kind == Kind::SortedDropDown);
  combo->setFocusPolicy(Qt::StrongFocus);
  // No completion: a typed "1" must stay "1", not become "10" from the list.
  combo->setCompleter(nullptr);
  // The template height holds the field and its dropped list together; the
  // field keeps its own height. The list shows up to 30 items before it
  // scrolls, as the visual-styles drop-down of the templates' platform does
  // whatever the template says.
  combo->setGeometry(box.x(), box.y(), box.width(), combo->sizeHint().height());
  combo->setMaxVisibleItems(30);
  TakeWheelOnlyWithFocus(*combo);
  combo->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return combo;
}

QPlainTextEdit* CreateReportBox(QWidget& parent, const QRect& box) {
  auto* edit = new QPlainTextEdit(&parent);
  edit->setReadOnly(true);
  edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  edit->setTabChangesFocus(true);
  edit->setGeometry(box);
  return edit;
}

QPushButton* CreateButton(const ControlTemplate& row, QWidget& parent, const QRect& box) {
  auto* button = new QPushButton(QString::fromUtf8(row.text), &parent);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setDefault(row.kind == Kind::DefaultButton);
  button->setGeometry(box);
  return button;
}

QLabel* CreateIcon(QWidget& parent, const QRect& box) {
  // An icon control takes the size of the standard icon, not of its box.
  constexpr int kIconSize = 32;
  auto* label = new QLabel(&parent);
  label->setPixmap(AppIcon().pixmap(kIconSize, kIconSize));
  label->setGeometry(box.x(), box.y(), kIconSize, kIconSize);
  return label;
}

}  // namespace

QString ControlName(int id) { return id < 0 ? QString() : QString::number(id); }

QWidget* CreateTemplateControl(const ControlTemplate& row, QWidget& parent, const DialogBaseUnits& base) {
  const QRect box = DialogUnitsToPixels(row.x, row.y, row.width, row.height, base);
  QWidget* widget = nullptr;
  switch (row.kind) {
    case Kind::Label:
      widget = CreateLabel(row, parent, box);
      break;
    case Kind::DropDown:
    case Kind::SortedDropDown:
      widget = CreateDropDown(row, parent, box);
      break;
    case Kind::ReportBox:
      widget = CreateReportBox(parent, box);
      break;
    case Kind::Button:
    case Kind::DefaultButton:
      widget = CreateButton(row, parent, box);
      break;
    case Kind::Icon:
      widget = CreateIcon(parent, box);
      break;
  }
  widget->setObjectName(ControlName(row.id));
  return widget;
}

}  // namespace quillet
