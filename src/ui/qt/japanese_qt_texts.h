#pragma once
// Qt's own texts in Japanese: standard buttons (OK, キャンセル) and the text
// boxes' context menus (コピー, すべて選択) from Qt's Japanese translation,
// loaded whatever the desktop's language, since the whole interface is
// Japanese.
#include <QCoreApplication>

namespace quillet {

// Installs the translation in `app`. False, with a line on standard error
// naming the package, when Qt's Japanese translation is not installed.
bool InstallJapaneseQtTexts(QCoreApplication& app);

}  // namespace quillet
