#include "ui/qt/dialog_units.h"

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
  // Not averageCharWidth(): for CJK fonts that is the full-width cell.
  const QFontMetrics fm(font);
  return {qRound(fm.horizontalAdvance(QLatin1String(kLetters)) / 52.0), fm.height()};
}

int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base) { return Scale(units, base.x, 4); }

int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base) { return Scale(units, base.y, 8); }

QRect DialogUnitsToPixels(int x, int y, int width, int height, const DialogBaseUnits& base) {
  return QRect(DialogUnitsToPixelsX(x, base), DialogUnitsToPixelsY(y, base), DialogUnitsToPixelsX(width, base),
               DialogUnitsToPixelsY(height, base));
}

}  // namespace quillet
