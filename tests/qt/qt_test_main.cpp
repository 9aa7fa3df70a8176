// The dialog's tests need one QApplication for the whole run, with Qt's
// Japanese texts as the program loads them. Without a platform chosen and
// without a display they use Qt's offscreen platform, so that listing the
// tests works at build time too.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/qt/japanese_qt_texts.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  quillet::InstallJapaneseQtTexts(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
