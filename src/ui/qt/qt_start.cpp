#include "ui/qt/qt_start.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quillet {
namespace {

int gStatusWithoutDisplay = 1;
bool gQuiet = false;
QtMessageHandler gQtHandler = nullptr;

// Qt's warnings (which plugin failed, and why) pass on as Qt writes them;
// the fatal one that would abort is the end of the start.
void DuringStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (gQuiet) return;
    if (gQtHandler)
      gQtHandler(type, context, message);
    else
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    return;
  }
  if (!gQuiet) std::fputs(NoDisplayLine(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")).c_str(), stderr);
  // Nothing of Qt's half-made state may run at exit.
  std::_Exit(gStatusWithoutDisplay);
}

std::string Variable(const char* name, const char* value) {
  return value && *value ? std::string(name) + "=" + value : std::string(name) + " unset";
}

}  // namespace

std::string NoDisplayLine(const char* display, const char* waylandDisplay) {
  return "quillet: no display could be opened for the dialog (" + Variable("DISPLAY", display) + ", " +
         Variable("WAYLAND_DISPLAY", waylandDisplay) + ")\n";
}

std::unique_ptr<QApplication> StartQt(char* argv0, int statusWithoutDisplay, bool quiet) {
  // QApplication keeps references to both for as long as it lives.
  static int argc = 1;
  static char* argv[] = {argv0, nullptr};
  gStatusWithoutDisplay = statusWithoutDisplay;
  gQuiet = quiet;
  gQtHandler = qInstallMessageHandler(DuringStart);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(gQtHandler);
  return app;
}

bool StartedFromDesktop() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return ((display && *display) || (wayland && *wayland)) && !::isatty(STDERR_FILENO);
}

}  // namespace quillet
