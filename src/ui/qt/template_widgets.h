#pragma once
// Widgets from the rows of a dialog template: each control of its kind, text
// and place, named by its number so that it can be found by it.
#include <QWidget>

#include "res/dialog_template.h"
#include "ui/qt/dialog_units.h"

namespace quillet {

// Dynamic property of a drop-down whose items are kept sorted.
inline constexpr char kSortedProperty[] = "quilletSorted";

// The object name of control `id` ("1000"); labels without a number get none.
QString ControlName(int id);

// Creates the control as a child of `parent`, in the template's place. Call
// in template order: that is the tab order.
QWidget* CreateTemplateControl(const ControlTemplate& row, QWidget& parent, const DialogBaseUnits& base);

}  // namespace quillet
