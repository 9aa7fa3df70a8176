#include "orphan_reaper.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>
#include <utility>

namespace quillet::test {
namespace {

// This process's children that still run (not zombies): {pid, name}.
std::vector<std::pair<pid_t, std::string>> RunningChildren() {
  std::vector<std::pair<pid_t, std::string>> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = ::readdir(proc)) {
    const pid_t pid = pid_t(std::atoi(e->d_name));
    if (pid <= 0) continue;
    // A process may end between the listing and the read, which then fails
    // (ESRCH): read with the system's calls, not a stream that throws.
    const int fd = ::open(("/proc/" + std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0) continue;
    const std::string text(buffer, size_t(got));
    // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses.
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
    const char state = text[close + 2];
    const pid_t parent = pid_t(std::atoi(text.c_str() + close + 4));
    if (parent == ::getpid() && state != 'Z') found.emplace_back(pid, text.substr(open + 1, close - open - 1));
  }
  ::closedir(proc);
  return found;
}

void ReapEnded() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace

OrphanReaper::OrphanReaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("PR_SET_CHILD_SUBREAPER failed");
}

OrphanReaper::~OrphanReaper() {
  LeftRunning(std::chrono::milliseconds(0));
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

std::vector<std::string> OrphanReaper::LeftRunning(std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  std::vector<std::pair<pid_t, std::string>> running;
  for (;;) {
    ReapEnded();
    running = RunningChildren();
    if (running.empty() || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::string> names;
  for (const auto& [pid, name] : running) {
    names.push_back(name);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return names;
}

}  // namespace quillet::test
