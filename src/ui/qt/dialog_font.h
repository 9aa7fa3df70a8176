#pragma once
// The dialogs' font: the templates' "MS UI Gothic" 9 pt where it exists,
// else the first installed of a fixed list of Japanese fonts (the same one
// on every start, so that the layout and screenshots repeat), else any font
// with Japanese glyphs. With none at all, a warning on standard error names
// the packages to install.
#include <QFont>
#include <QString>

namespace quillet {

// Maps the templates' family to the installed substitute once (or warns
// once), then returns the template font.
QFont DialogFont();

// The family the dialog font resolves to.
QString DialogFontFamily();

// Whether `font` itself (not a fallback) draws Japanese text: without, the
// dialog's texts show as boxes.
[[nodiscard]] bool HasJapaneseGlyphs(const QFont& font);

}  // namespace quillet
