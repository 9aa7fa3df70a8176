#include "ui/qt/japanese_qt_texts.h"

#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>
#include <iostream>

#include "res/messages.h"

namespace quillet {

namespace {

// The few texts that the program words otherwise than Qt's translation
// ("すべてを選択"). Installed after it, so asked first.
class ProgramWording : public QTranslator {
 public:
  using QTranslator::QTranslator;

  QString translate(const char* /*context*/, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (source && std::strcmp(source, "Select All") == 0) return QString::fromUtf8(text::kSelectAll);
    return {};
  }
  bool isEmpty() const override { return false; }
};

}  // namespace

bool InstallJapaneseQtTexts(QCoreApplication& app) {
  auto* qt = new QTranslator(&app);
  if (!qt->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    std::cerr << text::kNoQtTranslationLine << std::endl;
    return false;
  }
  QCoreApplication::installTranslator(qt);
  QCoreApplication::installTranslator(new ProgramWording(&app));
  return true;
}

}  // namespace quillet
