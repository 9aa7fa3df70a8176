#include "platform/drive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <tuple>

#include "common/interrupted_call.h"
#include "platform/wait_notice.h"
#include "res/messages.h"

namespace quillet {

DriveLock::~DriveLock() { Release(); }

DriveLock::DriveLock(DriveLock&& other) noexcept : fds_(std::move(other.fds_)) { other.fds_.clear(); }

DriveLock& DriveLock::operator=(DriveLock&& other) noexcept {
  if (this != &other) {
    Release();
    fds_ = std::move(other.fds_);
    other.fds_.clear();
  }
  return *this;
}

void DriveLock::Release() {
  // Closing the last descriptor of an open file releases its flock.
  for (auto fd = fds_.rbegin(); fd != fds_.rend(); ++fd) ::close(*fd);
  fds_.clear();
}

namespace {

struct Target {
  std::string path;
  int fd;
  dev_t device;
  ino_t inode;
};

// Takes the lock, trying again until `deadline` while someone else holds it;
// 0, or the error of the last try.
int LockBy(const Target& target, std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds retry) {
  ToldWait wait(target.path);
  for (;;) {
    if (RetryInterrupted([&target] { return ::flock(target.fd, LOCK_EX | LOCK_NB); }) == 0) return 0;
    const int error = errno;
    const auto now = std::chrono::steady_clock::now();
    if (error != EWOULDBLOCK || now >= deadline) return error;
    wait.Begin();
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(retry, deadline - now));
  }
}

}  // namespace

Result<DriveLock> LockExclusive(const std::vector<std::string>& paths, std::chrono::milliseconds wait,
                                std::chrono::milliseconds retry) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::vector<Target> targets;
  // The descriptors go into the lock as they open, so every way out closes them.
  DriveLock opened;
  for (const std::string& path : paths) {
    // Read-only is enough for flock; O_NONBLOCK keeps a FIFO from waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      return Failure::About(FailureCode::LockFailed, text::kDriveLockFailed, path, error);
    }
    opened.Add(fd);
    targets.push_back({path, fd, st.st_dev, st.st_ino});
  }
  std::sort(targets.begin(), targets.end(),
            [](const Target& a, const Target& b) { return std::tie(a.device, a.inode) < std::tie(b.device, b.inode); });
  for (size_t i = 0; i < targets.size(); ++i) {
    // A second name of the same object: its lock would wait on our own.
    if (i > 0 && targets[i].device == targets[i - 1].device && targets[i].inode == targets[i - 1].inode) continue;
    if (const int error = LockBy(targets[i], deadline, retry)) {
      // `opened` lets go of what was locked.
      if (error == EWOULDBLOCK) return Failure::Because(FailureCode::InUse, text::kDriveLocked, targets[i].path);
      return Failure::About(FailureCode::LockFailed, text::kDriveLockFailed, targets[i].path, error);
    }
  }
  return opened;
}

}  // namespace quillet
