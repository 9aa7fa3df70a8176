#pragma once
// The dialogs' font: the templates' "MS UI Gothic" 9 pt where it exists,
// else a Japanese font installed with the program, always the same one so
// that the layout and screenshots repeat.
#include <QFont>
#include <QString>

namespace quillet {

// Maps the templates' family to the installed substitute once, then returns
// the template font.
QFont DialogFont();

// The family the dialog font resolves to.
QString DialogFontFamily();

}  // namespace quillet
