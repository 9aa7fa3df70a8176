#include "faulty_fuse_disk.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "run_command.h"

namespace quillet::test {
namespace {

// What fuse_main returns when it cannot set up or mount: the machine's
// doing, not the test's.
bool MountRefused(int status) { return WIFEXITED(status) && (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4); }

std::string MakeMountDir() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/var/tmp") + "/quillet-fuse-XXXXXX";
  if (!::mkdtemp(path.data())) throw std::runtime_error("mkdtemp failed");
  return path;
}

// Reads the helper's "ready" line; false at end of file (it ended first).
bool AwaitReady(int fd) {
  std::string got;
  char c;
  while (got.find('\n') == std::string::npos && ::read(fd, &c, 1) == 1) got += c;
  return got == "ready\n";
}

}  // namespace

std::string FaultyFuseDisk::WhyUnavailable() {
  if (std::string why = LoopDevice::WhyUnavailable(); !why.empty()) return why;
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse on this machine";
  return {};
}

FaultyFuseDisk::FaultyFuseDisk(const std::string& image, uint32_t sectorSize,
                               const std::vector<std::string>& helperArgs)
    : mountDir_(MakeMountDir()) {
  int ready[2];
  // Close-on-exec keeps these two ends out of the helper, which gets only the copy numbered 3 that
  // --ready-fd names.
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv{QUILLET_FAULTY_DISK};
  argv.insert(argv.end(), helperArgs.begin(), helperArgs.end());
  argv.insert(argv.end(), {"--ready-fd", "3", image, mountDir_});
  try {
    helper_ = std::make_unique<ChildProcess>(argv, ChildStreams{"/dev/null", "/dev/null", log_.path, {{ready[1], 3}}});
  } catch (...) {
    ::close(ready[0]);
    ::close(ready[1]);
    throw;
  }
  ::close(ready[1]);
  // The write end here is closed by now, so a helper that dies before mounting gives end of file
  // instead of a wait without end.
  const bool mounted = AwaitReady(ready[0]);
  ::close(ready[0]);
  if (!mounted) {
    const int status = helper_->Wait();
    // Dropped before Close, which would otherwise run umount on a mount that was never made.
    helper_.reset();
    Close();
    const std::string why = "quillet_faulty_disk did not mount: " + log_.Contents();
    if (MountRefused(status)) throw FuseMountRefused(why);
    throw std::runtime_error(why);
  }
  try {
    loop_.emplace(ServedFile(), sectorSize, true);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the mount is undone here.
    Close();
    throw;
  }
}

FaultyFuseDisk::~FaultyFuseDisk() { Close(); }

void FaultyFuseDisk::Close() {
  loop_.reset();  // the loop device holds the served file open
  if (helper_) {
    // Unmounting ends the helper's loop. The loop device lets go of the
    // served file only once its last opener (udev's probe, say) closes it,
    // so the unmount is tried again for a while: a lazy unmount would leave
    // the loop bound to a file that no path reaches, which the in-use check
    // of every other test's tidy cannot rule out. A lazy unmount and a
    // signal only if something still holds the mount after that.
    bool unmounted = false;
    for (int tries = 0; tries < 200 && !unmounted; ++tries) {
      unmounted = RunCommand({"umount", mountDir_}).exitCode == 0;
      if (!unmounted) ::usleep(50 * 1000);
    }
    if (!unmounted) {
      RunCommand({"umount", "--lazy", mountDir_});
      helper_->Signal(SIGTERM);
    }
    helper_->Wait();
    helper_.reset();
  }
  if (!mountDir_.empty()) ::rmdir(mountDir_.c_str());
  mountDir_.clear();
}

void FaultyFuseDisk::Arm(const std::string& command) const {
  const int fd = ::open((mountDir_ + "/control").c_str(), O_WRONLY);
  // The helper answers a command it does not understand with EINVAL, so a refusal shows in the
  // result of write. Lines before a refused one stay applied.
  const bool taken = fd >= 0 && ::write(fd, command.data(), command.size()) == ssize_t(command.size());
  if (fd >= 0) ::close(fd);
  if (!taken) throw std::runtime_error("the control file refused \"" + command + "\"");
}

FaultCounters FaultyFuseDisk::Counters() const {
  std::ifstream control(mountDir_ + "/control");
  FaultCounters c;
  std::string reads, writes, fsyncs, failed, held;
  // The labels are read and dropped, so the order must match the one the helper prints.
  if (!(control >> reads >> c.reads >> writes >> c.writes >> fsyncs >> c.fsyncs >> failed >> c.failed >> held >>
        c.held))
    throw std::runtime_error("the control file gave no counters");
  return c;
}

}  // namespace quillet::test
