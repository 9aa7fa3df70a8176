// Preloaded into quillet-cli by a test (LD_PRELOAD): once the path named by
// QUILLET_FAIL_REOPEN has been opened for writing by the tidy's run (after
// the check before the question), every later open of it
// for reading fails with EIO, as with a drive that goes away right after its
// table was rewritten. Other paths and the opens before are left alone.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

int writeOpens = 0;

bool Refused(const char* path, int flags) {
  const char* target = std::getenv("QUILLET_FAIL_REOPEN");
  if (!target || !path || std::strcmp(path, target) != 0) return false;
  if ((flags & O_ACCMODE) != O_RDONLY) {
    ++writeOpens;
    return false;
  }
  // The first open for writing is the check before the question; the
  // second is the run's.
  return writeOpens >= 2;
}

using OpenFunction = int (*)(const char*, int, ...);

int Open(const char* name, const char* path, int flags, va_list args) {
  // The mode is there only when the call creates a file.
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
  if (Refused(path, flags)) {
    errno = EIO;
    return -1;
  }
  const auto next = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, name));
  return next(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Open("open", path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Open("open64", path, flags, args);
  va_end(args);
  return fd;
}
