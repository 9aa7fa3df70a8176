// quillet: the partition dialog. Without paths it shows the system's disks
// and needs root rights, which it asks for through pkexec; with paths it
// opens those (disk images, or devices the user may open).
#include <unistd.h>

#include <QApplication>
#include <iostream>

#include "drive/drive_map.h"
#include "ui/qt/elevation.h"
#include "ui/qt/japanese_qt_texts.h"
#include "ui/qt/morvane_app.h"
#include "ui/qt/start_answer.h"
#include "ui/qt/start_options.h"

int main(int argc, char** argv) {
  using namespace quillet;
  const std::vector<std::string> originalArgs(argv + 1, argv + argc);
  // Before Qt looks for a display and before pkexec is asked for root rights.
  if (const std::optional<std::string> answer = StartAnswer(originalArgs)) {
    std::cout << *answer << std::flush;
    return 0;
  }
  QApplication qtApp(argc, argv);  // takes Qt's own options out of the arguments

  InstallJapaneseQtTexts(qtApp);

  const Result<StartOptions> parsed = ParseStartOptions(QApplication::arguments().mid(1));
  if (!parsed) {
    ReportStartProblem(parsed.failure().Text());
    return 2;
  }
  const StartOptions& options = parsed.value();
  if (NeedsElevation(::geteuid(), !options.paths.empty())) return RelaunchElevated(originalArgs);

  CMorvaneApp app(options.sectorSize,
                  options.paths.empty() ? DriveMap::FromSystem() : DriveMap::FromPaths(options.paths));
  app.InitInstance();
  return 0;
}
