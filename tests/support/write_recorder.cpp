// Loaded into quillet-cli with LD_PRELOAD by the power-cut replay: appends
// to a log every write and flush the program makes to one file, the drive
// image, so that the crash states are built from what a real run wrote.
// The log holds, for each write that the kernel took, 'W', its offset and
// its length (8 bytes each, host order) and the bytes written; for each
// flush that succeeded, 'F' and the number of writes logged when it began
// (8 bytes): a write that ends while a flush runs is not known to be
// covered by it. A hole punched into the file reads as zeros from then on:
// it is logged as a write of zeros.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex logLock;
uint64_t writesLogged = 0;

int LogFd() {
  static const int fd = [] {
    const char* path = std::getenv("QUILLET_WRITE_LOG");
    return path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }();
  return fd;
}

// By device and inode: the program opens the image by a path of its own.
bool IsTarget(int fd) {
  static struct stat target;
  static const bool known = [] {
    const char* path = std::getenv("QUILLET_WRITE_TARGET");
    return path && ::stat(path, &target) == 0;
  }();
  struct stat st;
  return known && ::fstat(fd, &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino;
}

// A log that cannot be written ends the program: a record with a gap would
// replay states no run could leave.
void Append(const void* data, size_t bytes) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(LogFd(), p, bytes);
    if (n <= 0) ::_exit(97);
    p += n;
    bytes -= size_t(n);
  }
}

void RecordWrite(int fd, const void* buffer, ssize_t done, uint64_t offset) {
  if (done <= 0 || !IsTarget(fd)) return;
  const std::lock_guard<std::mutex> hold(logLock);
  const uint64_t length = uint64_t(done);
  Append("W", 1);
  Append(&offset, sizeof offset);
  Append(&length, sizeof length);
  Append(buffer, size_t(done));
  ++writesLogged;
}

void RecordHole(int fd, int result, int mode, uint64_t offset, uint64_t length) {
  if (result != 0 || (mode & FALLOC_FL_PUNCH_HOLE) == 0 || length == 0 || !IsTarget(fd)) return;
  const std::lock_guard<std::mutex> hold(logLock);
  Append("W", 1);
  Append(&offset, sizeof offset);
  Append(&length, sizeof length);
  static const char zeros[65536] = {};
  for (uint64_t left = length; left > 0;) {
    const size_t part = left < sizeof zeros ? size_t(left) : sizeof zeros;
    Append(zeros, part);
    left -= part;
  }
  ++writesLogged;
}

uint64_t WritesLogged() {
  const std::lock_guard<std::mutex> hold(logLock);
  return writesLogged;
}

void RecordFlush(int fd, int result, uint64_t writesBefore) {
  if (result != 0 || !IsTarget(fd)) return;
  const std::lock_guard<std::mutex> hold(logLock);
  Append("F", 1);
  Append(&writesBefore, sizeof writesBefore);
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

using Pwrite = ssize_t (*)(int, const void*, size_t, off64_t);
using Flush = int (*)(int);

ssize_t RecordedPwrite(Pwrite next, int fd, const void* buffer, size_t bytes, off64_t offset) {
  const ssize_t done = next(fd, buffer, bytes, offset);
  RecordWrite(fd, buffer, done, uint64_t(offset));
  return done;
}

using Fallocate = int (*)(int, int, off64_t, off64_t);

int RecordedFallocate(Fallocate next, int fd, int mode, off64_t offset, off64_t length) {
  const int result = next(fd, mode, offset, length);
  RecordHole(fd, result, mode, uint64_t(offset), uint64_t(length));
  return result;
}

int RecordedFlush(Flush next, int fd) {
  const uint64_t writesBefore = WritesLogged();
  const int result = next(fd);
  RecordFlush(fd, result, writesBefore);
  return result;
}

}  // namespace

// pwrite and pwrite64 are one call on a 64-bit system; a program may name
// either.
static_assert(sizeof(off_t) == sizeof(off64_t), "a system with 64-bit file offsets");
extern "C" {

ssize_t pwrite64(int fd, const void* buffer, size_t bytes, off64_t offset) {
  static const auto next = Next<Pwrite>("pwrite64");
  return RecordedPwrite(next, fd, buffer, bytes, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t bytes, off_t offset) {
  static const auto next = Next<Pwrite>("pwrite");
  return RecordedPwrite(next, fd, buffer, bytes, offset);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  static const auto next = Next<Fallocate>("fallocate");
  return RecordedFallocate(next, fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  static const auto next = Next<Fallocate>("fallocate64");
  return RecordedFallocate(next, fd, mode, offset, length);
}

int fdatasync(int fd) {
  static const auto next = Next<Flush>("fdatasync");
  return RecordedFlush(next, fd);
}

int fsync(int fd) {
  static const auto next = Next<Flush>("fsync");
  return RecordedFlush(next, fd);
}
}
