#pragma once
// A program started in the background (no shell) with its standard streams
// on files, for tests that act on it while it runs: signal it, wait for it.
// A child still running when the object goes is killed and reaped.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace quillet::test {

// A removed-on-destruction temporary file, for a child's output: files
// rather than pipes, so that a chatty program can never block on a full pipe.
struct TempFile {
  TempFile();
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string Contents() const;
  std::string path;
};

struct ChildStreams {
  std::string in = "/dev/null";
  std::string out = "/dev/null";
  std::string err = "/dev/null";
  std::vector<std::pair<int, int>> extraFds;  // {descriptor here, number in the child}
};

class ChildProcess {
 public:
  // Starts argv[0] from PATH; throws when it cannot be started.
  ChildProcess(const std::vector<std::string>& argv, const ChildStreams& streams);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;
  // True once it has ended; its wait status is then in Status().
  bool Ended();
  // Waits for the end; the wait status.
  int Wait();
  int Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

}  // namespace quillet::test
