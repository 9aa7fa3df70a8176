#include "ui/qt/dialog_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include "res/dialog_template.h"

namespace quillet {

namespace {

// Proportional Japanese fonts in order of preference. IPAPGothic has the
// proportional kana and Latin widths closest to the templates' font, so the
// templates' boxes fit their texts best.
const char* const kSubstitutes[] = {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP"};

void InstallSubstitution() {
  static const bool done = [] {
    const QStringList families = QFontDatabase::families();
    if (families.contains(QLatin1String(kDialogFont), Qt::CaseInsensitive)) return true;
    for (const char* family : kSubstitutes) {
      if (families.contains(QLatin1String(family), Qt::CaseInsensitive)) {
        QFont::insertSubstitution(QLatin1String(kDialogFont), QLatin1String(family));
        break;
      }
    }
    return true;
  }();
  (void)done;
}

}  // namespace

QFont DialogFont() {
  InstallSubstitution();
  QFont font(QLatin1String(kDialogFont), kDialogFontPoints);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QString DialogFontFamily() { return QFontInfo(DialogFont()).family(); }

}  // namespace quillet
