#pragma once
// Drop-down lists change with the mouse wheel only while they have the
// focus: a wheel turned over the dialog must not pick another drive or turn
// the margin 0 into 20 unseen.
#include <QWidget>

namespace quillet {

void TakeWheelOnlyWithFocus(QWidget& control);

}  // namespace quillet
