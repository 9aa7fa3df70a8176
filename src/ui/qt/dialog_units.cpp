#include "ui/qt/dialog_units.h"

#include <QFontInfo>
#include <QFontMetrics>

namespace quillet {

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// units × base / divisor, halves rounded up.
int Scale(int units, int base, int divisor) {
  const long long scaled = 2LL * units * base;
  return int(scaled >= 0 ? (scaled + divisor) / (2 * divisor) : -((-scaled + divisor) / (2 * divisor)));
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  // Measured on the font actually matched, whatever was asked for. Not
  // averageCharWidth(): for CJK fonts that is the full-width cell.
  const QFontMetrics fm(font);
  // Some CJK fonts (Noto Sans CJK: 1.45 em) carry room above and below their
  // glyphs for other scripts; counted whole it would stretch the dialog by
  // a third. The templates' font is its em high plus rounding: the height
  // counts up to 9/8 of the em.
  const int emPixels = QFontInfo(font).pixelSize();
  const int height = emPixels > 0 ? qMin(fm.height(), (emPixels * 9 + 7) / 8) : fm.height();
  return {qRound(fm.horizontalAdvance(QLatin1String(kLetters)) / 52.0), height};
}

int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base) { return Scale(units, base.x, 4); }

int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base) { return Scale(units, base.y, 8); }

QRect DialogUnitsToPixels(int x, int y, int width, int height, const DialogBaseUnits& base) {
  return QRect(DialogUnitsToPixelsX(x, base), DialogUnitsToPixelsY(y, base), DialogUnitsToPixelsX(width, base),
               DialogUnitsToPixelsY(height, base));
}

}  // namespace quillet
