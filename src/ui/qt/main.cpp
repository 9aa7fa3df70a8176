// quillet: the partition dialog. Without paths it shows the system's disks
// and needs root rights, which it asks for through pkexec; with paths it
// opens those (disk images, or devices the user may open).
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "drive/drive_map.h"
#include "res/messages.h"
#include "ui/qt/elevation.h"
#include "ui/qt/japanese_qt_texts.h"
#include "ui/qt/morvane_app.h"
#include "ui/qt/qt_start.h"
#include "ui/qt/start_answer.h"
#include "ui/qt/start_options.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;  // no display, or pkexec failed to start the program
constexpr int kExitUsage = 2;

// --help or --version on standard output; a write that fails (a full disk,
// a closed pipe) is an error a script must see, as with GNU tools.
int Answer(const std::string& answer) {
  std::cout << answer << std::flush;
  if (std::cout) return kExitOk;
  const int error = errno;
  std::cerr << quillet::text::kCaptionError << ": " << quillet::text::kStdoutWriteFailed << "\n"
            << std::strerror(error) << "\n";
  return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillet;
  const std::vector<std::string> originalArgs(argv + 1, argv + argc);
  // Before Qt looks for a display and before pkexec is asked for root rights.
  if (const std::optional<std::string> answer = StartAnswer(originalArgs)) return Answer(*answer);
  QStringList args;
  for (const std::string& arg : originalArgs) args << QString::fromStdString(arg);
  const Result<StartOptions> parsed = ParseStartOptions(args);
  if (!parsed) {
    WriteStartProblem(parsed.failure().Text());
    if (StartedFromDesktop()) {
      const std::unique_ptr<QApplication> qtApp = StartQt(argv[0], kExitUsage, true);
      InstallJapaneseQtTexts(*qtApp);
      ShowStartProblem(parsed.failure().Text());
    }
    return kExitUsage;
  }
  const std::unique_ptr<QApplication> qtApp = StartQt(argv[0], kExitError);
  InstallJapaneseQtTexts(*qtApp);

  const StartOptions& options = parsed.value();
  if (NeedsElevation(::geteuid(), !options.paths.empty())) return RelaunchElevated(originalArgs);

  CMorvaneApp app(options.sectorSize,
                  options.paths.empty() ? DriveMap::FromSystem() : DriveMap::FromPaths(options.paths));
  app.InitInstance();
  return kExitOk;
}
