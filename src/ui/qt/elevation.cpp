/*
 * Decides whether the program needs root and, if so, runs it again as a child of pkexec. The
 * relaunch builds a command line, passes the child's standard error through while it runs, and
 * ends with the child's exit code. When the program did not get to run, the outcome picks a line
 * for standard error and a message box instead. An empty command stands for a missing pkexec
 * between the building and the running step.
 */
#include "ui/qt/elevation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdlib>
#include <iostream>

#include "common/interrupted_call.h"
#include "common/text.h"
#include "res/messages.h"

extern char** environ;

namespace quillet {

bool NeedsElevation(unsigned effectiveUid, bool pathsGiven) { return effectiveUid != 0 && !pathsGiven; }

std::vector<std::string> ElevationCommand(const std::string& pkexec, const std::string& self,
                                          const std::string& installed, const std::vector<std::string>& args,
                                          const EnvLookup& env) {
  if (pkexec.empty()) return {};
  std::vector<std::string> command{pkexec};
  // pkexec starts programs with a minimal environment, so a copy outside the installed path gets
  // its display variables back through `env`, as in: pkexec env DISPLAY=:0 /tmp/quillet.
  if (self != installed) {
    command.push_back("env");
    for (const char* name : {"DISPLAY", "XAUTHORITY"})
      if (const char* value = env(name); value && *value) command.push_back(std::string(name) + "=" + value);
  }
  command.push_back(self);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

namespace {

// pkexec's account of a failure is a few lines; what the program run as root
// writes may be long, and only its end matters.
constexpr size_t kKeptErrorBytes = 2000;

// Passes the child's standard error on to ours and keeps its end.
std::string ForwardErrors(int fd) {
  std::string kept;
  char buffer[4096];
  for (;;) {
    const ssize_t n = RetryInterrupted([&] { return ::read(fd, buffer, sizeof buffer); });
    // End of file comes once every copy of the write end is closed; a read error ends the loop
    // too.
    if (n <= 0) break;
    // A write may take only part of the chunk. When it fails, the rest is not forwarded, but
    // reading goes on so that the child never blocks on a full pipe.
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = RetryInterrupted([&] { return ::write(STDERR_FILENO, buffer + off, size_t(n - off)); });
      if (w <= 0) break;
      off += w;
    }
    kept.append(buffer, size_t(n));
    // With 1500 bytes kept and 1000 read, the oldest 500 go.
    if (kept.size() > kKeptErrorBytes) kept.erase(0, kept.size() - kKeptErrorBytes);
  }
  return kept;
}

}  // namespace

ElevationResult RunElevated(const std::vector<std::string>& command) {
  if (command.empty()) return {ElevationOutcome::NoPkexec, 1, {}};
  std::vector<char*> argv;
  // The pointers borrow from `command`, which stays alive until the spawn.
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int errPipe[2];
  // Close-on-exec keeps both pipe ends out of the child; the dup2 copy on its standard error stays
  // open.
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return {ElevationOutcome::SpawnFailed, 1, {}};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  pid_t pid = 0;
  // The first argument is used as a path, without a PATH search, and an error is returned rather
  // than set in errno.
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // Our write end must be closed before reading, or the read would never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(errPipe[1]);
  if (spawned != 0) {
    ::close(errPipe[0]);
    return {ElevationOutcome::SpawnFailed, 1, {}};
  }
  // Drained before the wait: a child stuck on a full pipe would never exit.
  std::string errors = ForwardErrors(errPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {ElevationOutcome::SpawnFailed, 1, std::move(errors)};
  }
  // The shell's convention: a child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return {ElevationOutcome::Ran, 128 + WTERMSIG(status), std::move(errors)};
  const int code = WEXITSTATUS(status);
  // pkexec itself exits with 126 or 127; other codes, nonzero ones included, count as the
  // program's own.
  if (code == 126) return {ElevationOutcome::Dismissed, code, std::move(errors)};
  if (code == 127) return {ElevationOutcome::NotAuthorised, code, std::move(errors)};
  return {ElevationOutcome::Ran, code, std::move(errors)};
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

std::string ElevationFailureMessage(const ElevationResult& result) {
  std::string message = ElevationFailureText(result.outcome);
  // Output that is empty or all whitespace adds nothing; "denied\n" gives 5, so 6 characters are
  // kept.
  const size_t end = result.errorOutput.find_last_not_of(" \t\r\n");
  if (end != std::string::npos)
    message += Format(text::kElevationPkexecSaid, result.errorOutput.substr(0, end + 1).c_str());
  return message + text::kElevationImageHint;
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
                  QString::fromStdString(ElevationFailureMessage(result)), QMessageBox::Ok);
  // Qt would otherwise guess the format, and quoted output that looks like markup would be
  // rendered.
  box.setTextFormat(Qt::PlainText);
  box.exec();
  // A failed relaunch never reports success.
  return result.exitCode == 0 ? 1 : result.exitCode;
}

}  // namespace quillet
