#include "ui/qt/elevation.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdlib>
#include <iostream>

#include "res/messages.h"

extern char** environ;

namespace quillet {

bool NeedsElevation(unsigned effectiveUid, bool pathsGiven) { return effectiveUid != 0 && !pathsGiven; }

std::vector<std::string> ElevationCommand(const std::string& pkexec, const std::string& self,
                                          const std::string& installed, const std::vector<std::string>& args,
                                          const EnvLookup& env) {
  if (pkexec.empty()) return {};
  std::vector<std::string> command{pkexec};
  if (self != installed) {
    command.push_back("env");
    for (const char* name : {"DISPLAY", "XAUTHORITY"})
      if (const char* value = env(name); value && *value) command.push_back(std::string(name) + "=" + value);
  }
  command.push_back(self);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

ElevationResult RunElevated(const std::vector<std::string>& command) {
  if (command.empty()) return {ElevationOutcome::NoPkexec, 1};
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return {ElevationOutcome::SpawnFailed, 1};
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {ElevationOutcome::SpawnFailed, 1};
  }
  if (WIFSIGNALED(status)) return {ElevationOutcome::Ran, 128 + WTERMSIG(status)};
  const int code = WEXITSTATUS(status);
  if (code == 126) return {ElevationOutcome::Dismissed, code};
  if (code == 127) return {ElevationOutcome::NotAuthorised, code};
  return {ElevationOutcome::Ran, code};
}

const char* ElevationFailureText(ElevationOutcome outcome) {
  switch (outcome) {
    case ElevationOutcome::NoPkexec:
      return text::kElevationNoPkexec;
    case ElevationOutcome::Dismissed:
      return text::kElevationDismissed;
    case ElevationOutcome::NotAuthorised:
      return text::kElevationRefused;
    default:
      return text::kElevationFailed;
  }
}

std::string ElevationFailureLine(ElevationOutcome outcome) {
  std::string why;
  switch (outcome) {
    case ElevationOutcome::NoPkexec:
      why = "pkexec is not installed";
      break;
    case ElevationOutcome::Dismissed:
      why = "the authentication was dismissed (pkexec exit 126)";
      break;
    case ElevationOutcome::NotAuthorised:
      why = "not authorised, or pkexec could not start the program (pkexec exit 127)";
      break;
    default:
      why = "pkexec could not be started";
      break;
  }
  return "quillet: root rights are needed to read and write drives, and " + why +
         ". Run it as root, or name disk image files to open them without root.";
}

int RelaunchElevated(const std::vector<std::string>& args) {
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const std::string pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec")).toStdString();
  const ElevationResult result = RunElevated(ElevationCommand(pkexec, self, QUILLET_INSTALLED_PROGRAM, args,
                                                              [](const char* name) { return std::getenv(name); }));
  if (result.outcome == ElevationOutcome::Ran) return result.exitCode;
  std::cerr << ElevationFailureLine(result.outcome) << std::endl;
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(text::kCaptionError),
                  QString::fromUtf8(ElevationFailureText(result.outcome)), QMessageBox::Ok);
  box.exec();
  return result.exitCode == 0 ? 1 : result.exitCode;
}

}  // namespace quillet
