#include "ui/qt/dialog_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QStringList>
#include <iostream>

#include "res/dialog_template.h"
#include "res/messages.h"

namespace quillet {

namespace {

// Japanese fonts in order of preference. The proportional ones first:
// IPAPGothic has the kana and Latin widths closest to the templates' font;
// the others are the Japanese fonts Debian and most distributions install.
const char* const kSubstitutes[] = {"IPAPGothic", "VL PGothic", "IPAGothic", "VL Gothic", "Noto Sans CJK JP"};

// Any other installed family with Japanese glyphs; sans-serif ones first.
QString AnyJapaneseFamily() {
  const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
  for (const QString& family : families)
    if (!family.contains(QLatin1String("Serif")) && !family.contains(QLatin1String("Mono"))) return family;
  return families.value(0);
}

QString ChooseSubstitute(const QStringList& installed) {
  for (const char* family : kSubstitutes)
    if (installed.contains(QLatin1String(family), Qt::CaseInsensitive)) return QLatin1String(family);
  return AnyJapaneseFamily();
}

void InstallSubstitution() {
  static const bool done = [] {
    const QStringList families = QFontDatabase::families();
    if (families.contains(QLatin1String(kDialogFont), Qt::CaseInsensitive)) return true;
    if (const QString family = ChooseSubstitute(families); !family.isEmpty())
      QFont::insertSubstitution(QLatin1String(kDialogFont), family);
    else
      std::cerr << text::kNoJapaneseFontLine << std::endl;  // every text would be boxes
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

bool HasJapaneseGlyphs(const QFont& font) {
  // 整 and ア: a kanji and a katakana of the dialog's own texts.
  const QRawFont raw = QRawFont::fromFont(font);
  return raw.isValid() && raw.supportsCharacter(QChar(0x6574)) && raw.supportsCharacter(QChar(0x30A2));
}

}  // namespace quillet
