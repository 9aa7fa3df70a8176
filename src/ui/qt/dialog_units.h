#pragma once
// Dialog units: the layout unit of the dialog templates, a quarter of the
// dialog font's mean Latin letter width across and an eighth of its height
// down, so that a layout follows its font.
#include <QFont>
#include <QRect>

namespace quillet {

struct DialogBaseUnits {
  int x = 0;  // mean width of "A".."Z", "a".."z", rounded
  int y = 0;  // line height, at most 9/8 of the em
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// Dialog units to pixels, rounded to the nearest pixel.
int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base);
int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base);
// Position and size are mapped each on their own, as the template's
// controls are.
QRect DialogUnitsToPixels(int x, int y, int width, int height, const DialogBaseUnits& base);

}  // namespace quillet
