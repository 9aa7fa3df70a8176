/*
 * Holds the master side of a pseudo-terminal whose other side is the program's standard input and
 * error. Reads append to one growing text, and each successful wait moves a mark past its match,
 * so waits must follow the order in which the texts appear.
 */
#include "terminal_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace quillet::test {

std::string TerminalRun::WhyUnavailable() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return std::string("no pseudo-terminal: ") + std::strerror(errno);
  ::close(master);
  return {};
}

TerminalRun::TerminalRun(const std::vector<std::string>& argv, const std::string& out) {
  // Not the controlling terminal of this process or the program's: nothing
  // typed or closed there signals either.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  // ptsname returns a static buffer, hence the copy.
  const std::string terminal = ::ptsname(master_);
  process_ = std::make_unique<ChildProcess>(argv, ChildStreams{terminal, out, terminal, {}});
}

TerminalRun::~TerminalRun() {
  // Members outlive the destructor's body, so without this reset the terminal would close under a
  // running program.
  process_.reset();  // killed and reaped when still running
  ::close(master_);
}

bool TerminalRun::ReadMore() {
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(master_, buffer, sizeof buffer)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return false;  // EIO once the program's side is closed
  shown_.append(buffer, size_t(n));
  return true;
}

bool TerminalRun::WaitFor(const std::string& text) {
  for (;;) {
    // Searching the collected text finds a match split between two reads, and one already read
    // without blocking.
    if (const size_t at = shown_.find(text, found_); at != std::string::npos) {
      found_ = at + text.size();
      return true;
    }
    if (!ReadMore()) return false;
  }
}

void TerminalRun::ReadToTheEnd() {
  while (ReadMore()) {
  }
}

// In the terminal's default mode the program gets input by whole lines, so text needs its own line
// break, and what is typed is echoed into Shown().
void TerminalRun::Type(const std::string& text) const {
  if (::write(master_, text.data(), text.size()) != ssize_t(text.size()))
    throw std::runtime_error("cannot type on the terminal");
}

}  // namespace quillet::test
