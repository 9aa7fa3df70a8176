#pragma once
// A dialog laid out from its template in the font it really got: every
// control in its place in dialog units, then room made wherever a text of
// that font needs more than the template gives, so that no text is cut and
// no two controls overlap, whichever Japanese font is installed.
#include <QString>
#include <QWidget>
#include <span>

#include "res/dialog_template.h"

namespace quillet {

// The widest text a drop-down will show, which its field must hold whole.
struct WidestItem {
  int id;
  QString text;
};

// Creates the template's controls under `dialog` (which has its font set)
// and fixes the dialog's size.
void BuildTemplateDialog(QWidget& dialog, std::span<const ControlTemplate> rows, int widthUnits, int heightUnits,
                         std::span<const WidestItem> widest = {});

// Free room kept between a text and the next control, and inside a button on
// each side of its text, in horizontal dialog units.
inline constexpr int kTextGapUnits = 3;

// Pixels a drop-down's edit field keeps beside its text: two margins of two
// and the cursor.
inline constexpr int kFieldMargins = 5;

}  // namespace quillet
