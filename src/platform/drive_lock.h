#pragma once
// The writer's lock on a drive: flock(LOCK_EX) on every name of its bytes,
// the convention udev and util-linux follow. udev holds a shared lock while
// it probes a device, and another tidy an exclusive one while it runs.
#include <chrono>
#include <string>
#include <vector>

#include "common/outcome.h"

namespace quillet {

// How long a lock held elsewhere is waited for (udev lets go within moments),
// and how often it is tried meanwhile.
inline constexpr std::chrono::milliseconds kLockWait{5000};
inline constexpr std::chrono::milliseconds kLockRetry{100};

// Locks held until the object goes; an empty one holds none.
class DriveLock {
 public:
  DriveLock() = default;
  ~DriveLock();
  DriveLock(DriveLock&& other) noexcept;
  DriveLock& operator=(DriveLock&& other) noexcept;
  DriveLock(const DriveLock&) = delete;
  DriveLock& operator=(const DriveLock&) = delete;

  size_t Count() const { return fds_.size(); }
  void Add(int fd) { fds_.push_back(fd); }

 private:
  void Release();
  std::vector<int> fds_;
};

// Locks every path exclusively, in the order of the objects they name (so two
// writers never wait on each other crosswise; paths naming one object count
// once), retrying each busy one until `wait` has passed in all. On a refusal
// nothing stays locked, and the failure names the path: InUse when another
// holder kept it for the whole wait, LockFailed with the system's reason when
// it did not open.
[[nodiscard]] Result<DriveLock> LockExclusive(const std::vector<std::string>& paths,
                                              std::chrono::milliseconds wait = kLockWait,
                                              std::chrono::milliseconds retry = kLockRetry);

}  // namespace quillet
