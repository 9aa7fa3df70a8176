/*
 * Filters a control's wheel events, letting them through only while it or its focus widget has the
 * focus.
 */
#include "ui/qt/wheel_needs_focus.h"

#include <QEvent>

namespace quillet {

namespace {

class WheelNeedsFocus : public QObject {
 public:
  explicit WheelNeedsFocus(QWidget& control) : QObject(&control), control_(control) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &control_ || event->type() != QEvent::Wheel) return false;
    // An editable drop-down has the focus in its line edit.
    const QWidget* focused = control_.focusWidget();
    const bool hasFocus = control_.hasFocus() || (focused && focused->hasFocus());
    if (hasFocus) return false;
    // Ignored as well as filtered, so that Qt offers the turn to the parent instead.
    event->ignore();
    return true;
  }

 private:
  QWidget& control_;
};

}  // namespace

// The control is the filter's parent and deletes it.
void TakeWheelOnlyWithFocus(QWidget& control) { control.installEventFilter(new WheelNeedsFocus(control)); }

}  // namespace quillet
