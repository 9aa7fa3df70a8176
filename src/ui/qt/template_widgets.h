#pragma once
// Widgets from the rows of a dialog template: each control of its kind, text
// and place, named by its number so that it can be found by it.
#include <QWidget>

#include "res/dialog_template.h"
#include "ui/qt/dialog_units.h"

namespace quillet {

// Dynamic property of a drop-down whose items are kept sorted.
inline constexpr char kSortedProperty[] = "quilletSorted";
// A label that hides, with its icon (named as the label with "icon" behind),
// while it has no text.
inline constexpr char kHideWhenEmptyProperty[] = "quilletHideWhenEmpty";
// A one-line label that shortens a text too long for it in the middle and
// shows the whole text as its tip.
inline constexpr char kElideProperty[] = "quilletElide";

// The object name of control `id` ("1000"); labels without a number get none.
QString ControlName(int id);

// Creates the control as a child of `parent`, in the template's place. Call
// in template order: that is the tab order.
QWidget* CreateTemplateControl(const ControlTemplate& row, QWidget& parent, const DialogBaseUnits& base);

}  // namespace quillet
