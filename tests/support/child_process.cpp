/*
 * Starts a program with posix_spawnp, its standard streams on files, and follows it until its wait
 * status is collected. Signal, Ended, Wait and the destructor work from the same pid_ and ended_.
 * Only Reap calls waitpid and sets ended_, and no signal is sent after that, since the kernel may
 * give a reaped child's number to another process.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace quillet::test {

TempFile::TempFile() {
  const char* dir = std::getenv("TMPDIR");
  path = std::string(dir && *dir ? dir : "/var/tmp") + "/quillet-run-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
}

TempFile::~TempFile() { ::unlink(path.c_str()); }

std::string TempFile::Contents() const {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildStreams& streams) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!streams.in.empty()) posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
  for (const auto& [fd, path] : {std::pair{1, &streams.out}, std::pair{2, &streams.err}})
    if (!path->empty())
      posix_spawn_file_actions_addopen(&actions, fd, path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, so these copies are made after the streams are
  // opened. A copy made by dup2 is not close-on-exec, even if the descriptor here is.
  for (const auto& [here, there] : streams.extraFds) posix_spawn_file_actions_adddup2(&actions, here, there);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
  // Without the kill first, the blocking Reap would last as long as the child runs.
  if (ended_) return;
  ::kill(pid_, SIGKILL);
  Reap(true);
}

void ChildProcess::Signal(int signal) const {
  if (!ended_) ::kill(pid_, signal);
}

void ChildProcess::Reap(bool block) {
  while (!ended_) {
    const pid_t rc = ::waitpid(pid_, &status_, block ? 0 : WNOHANG);
    if (rc == pid_) {
      ended_ = true;
    } else if (rc < 0 && errno != EINTR) {
      // Any other error, such as ECHILD, would only repeat, so it ends the loop; lost_ makes Wait
      // throw instead of returning status_.
      ended_ = lost_ = true;
    } else if (rc == 0) {
      return;  // still running
    }
  }
}

bool ChildProcess::Ended() {
  Reap(false);
  return ended_;
}

int ChildProcess::Wait() {
  Reap(true);
  if (lost_) throw std::runtime_error("the status of process " + std::to_string(pid_) + " was lost");
  return status_;
}

}  // namespace quillet::test
