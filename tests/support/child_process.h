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

// Where the child's standard streams go; an empty path leaves the stream
// the one this process has.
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
  // True once it has ended, or once its status can no longer be had (it
  // was reaped elsewhere, as with SIGCHLD ignored).
  bool Ended();
  // Waits for the end; the wait status. Throws when the status cannot be
  // had: a lost status is no exit status 0.
  int Wait();

 private:
  // Takes the child's status when it has one; `block` waits for it.
  void Reap(bool block);

  pid_t pid_ = -1;
  bool ended_ = false;
  bool lost_ = false;
  int status_ = 0;
};

}  // namespace quillet::test
