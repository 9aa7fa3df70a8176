// quillet_faulty_disk: a FUSE file system holding one file, `disk`, whose
// reads and writes go to a backing image file, except those that touch a
// byte range armed to fail: they fail with EIO, as a dying drive does. A loop
// device over `disk` then gives the program under test a block device with
// bad spots in chosen places.
//
//   quillet_faulty_disk [--fail-read A-B]... [--fail-write A-B]...
//                       [--fail-fsync-after K] [--hold-writes] [--ready-fd FD]
//                       IMAGE MOUNTPOINT
//
// A-B is a byte range, A included, B not. --fail-fsync-after K lets K fsyncs
// pass and fails every one after (0: all); losetup --direct-io=on flushes the
// file once as it attaches it. --hold-writes keeps each write
// waiting until released, so that a test can act while a writer is inside a
// write. The file system runs in the foreground; once it is mounted, "ready"
// is written to FD. Unmount it with fusermount3 -u or umount.
//
// A second file, `control`, arms faults at run time, one command a line:
//   read A-B | write A-B      fail what touches the range from now on
//   fsync K                   let K more fsyncs pass, then fail every one
//   hold writes | release writes
//   clear                     no faults, writes released
// Reading `control` gives the counters: "reads N writes N fsyncs N failed N
// held N" (requests seen, requests failed, writes waiting to be released).
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kDiskPath = "/disk";
constexpr const char* kControlPath = "/control";
// Clear of fuse_main's own statuses (1 to 7).
constexpr int kExitUsage = 64;
constexpr int kExitNoImage = 66;
constexpr off_t kControlSize = 4096;  // large enough for the counters; reads stop short at their end

struct Range {
  uint64_t from;
  uint64_t to;  // not included
  bool Touches(uint64_t offset, size_t size) const { return offset < to && from < offset + size; }
};

struct Faults {
  std::vector<Range> reads;
  std::vector<Range> writes;
  bool fsyncArmed = false;
  uint64_t fsyncsToPass = 0;
  bool holdWrites = false;
};

struct Counters {
  uint64_t reads = 0, writes = 0, fsyncs = 0, failed = 0, held = 0;
};

struct Disk {
  int backingFd = -1;
  int readyFd = -1;
  std::mutex lock;
  std::condition_variable released;
  Faults faults;
  Counters counters;
};

Disk disk;

bool ParseRange(const std::string& text, Range& range) {
  char* end = nullptr;
  range.from = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '-') return false;
  const char* second = end + 1;
  range.to = std::strtoull(second, &end, 10);
  return end != second && *end == '\0' && range.from < range.to;
}

bool ParseCount(const std::string& text, uint64_t& count) {
  char* end = nullptr;
  count = std::strtoull(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && text[0] != '-';
}

// One control command; false when it is not understood. Called under the lock.
bool ApplyCommand(const std::string& line) {
  std::istringstream words(line);
  std::string verb, argument, extra;
  words >> verb >> argument >> extra;
  if (!extra.empty()) return false;
  Faults& f = disk.faults;
  Range range{};
  if (verb == "read" && ParseRange(argument, range)) {
    f.reads.push_back(range);
  } else if (verb == "write" && ParseRange(argument, range)) {
    f.writes.push_back(range);
  } else if (verb == "fsync" && ParseCount(argument, f.fsyncsToPass)) {
    f.fsyncArmed = true;
  } else if (verb == "hold" && argument == "writes") {
    f.holdWrites = true;
  } else if ((verb == "release" && argument == "writes") || (verb == "clear" && argument.empty())) {
    if (verb == "clear") f = Faults{};
    f.holdWrites = false;
    disk.released.notify_all();
  } else {
    return verb.empty() && argument.empty();  // blank lines are fine
  }
  return true;
}

bool AnyTouches(const std::vector<Range>& ranges, uint64_t offset, size_t size) {
  for (const Range& r : ranges)
    if (r.Touches(offset, size)) return true;
  return false;
}

std::string CountersText() {
  const Counters& c = disk.counters;
  return "reads " + std::to_string(c.reads) + " writes " + std::to_string(c.writes) + " fsyncs " +
         std::to_string(c.fsyncs) + " failed " + std::to_string(c.failed) + " held " + std::to_string(c.held) + "\n";
}

void* Init(fuse_conn_info*, fuse_config* config) {
  // Every request reaches this program: nothing is cached in the kernel.
  config->direct_io = 1;
  config->kernel_cache = 0;
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  if (disk.readyFd >= 0) {
    const char ready[] = "ready\n";
    if (::write(disk.readyFd, ready, sizeof ready - 1) < 0) std::perror("ready-fd");
    ::close(disk.readyFd);
    disk.readyFd = -1;
  }
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  st->st_nlink = 1;
  st->st_mode = S_IFREG | 0600;
  if (std::strcmp(path, kControlPath) == 0) {
    st->st_size = kControlSize;
    return 0;
  }
  if (std::strcmp(path, kDiskPath) != 0) return -ENOENT;
  struct stat backing {};
  if (::fstat(disk.backingFd, &backing) != 0) return -errno;
  st->st_size = backing.st_size;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  for (const char* name : {".", "..", kDiskPath + 1, kControlPath + 1})
    fill(buffer, name, nullptr, 0, fuse_fill_dir_flags(0));
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  if (std::strcmp(path, kDiskPath) != 0 && std::strcmp(path, kControlPath) != 0) return -ENOENT;
  fi->direct_io = 1;
  return 0;
}

int Truncate(const char* path, off_t, fuse_file_info*) {
  // Writing the control file with a shell's ">" truncates it first.
  return std::strcmp(path, kControlPath) == 0 ? 0 : -EPERM;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (std::strcmp(path, kControlPath) == 0) {
    std::lock_guard<std::mutex> hold(disk.lock);
    const std::string text = CountersText();
    if (offset >= off_t(text.size())) return 0;
    const size_t n = std::min(size, text.size() - size_t(offset));
    std::memcpy(buffer, text.data() + offset, n);
    return int(n);
  }
  {
    std::lock_guard<std::mutex> hold(disk.lock);
    ++disk.counters.reads;
    if (AnyTouches(disk.faults.reads, uint64_t(offset), size)) {
      ++disk.counters.failed;
      return -EIO;
    }
  }
  const ssize_t n = ::pread(disk.backingFd, buffer, size, offset);
  return n < 0 ? -errno : int(n);
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (std::strcmp(path, kControlPath) == 0) {
    std::lock_guard<std::mutex> hold(disk.lock);
    std::istringstream lines(std::string(buffer, size));
    for (std::string line; std::getline(lines, line);)
      if (!ApplyCommand(line)) return -EINVAL;
    return int(size);
  }
  {
    std::unique_lock<std::mutex> hold(disk.lock);
    ++disk.counters.writes;
    ++disk.counters.held;
    disk.released.wait(hold, [] { return !disk.faults.holdWrites; });
    --disk.counters.held;
    if (AnyTouches(disk.faults.writes, uint64_t(offset), size)) {
      ++disk.counters.failed;
      return -EIO;
    }
  }
  const ssize_t n = ::pwrite(disk.backingFd, buffer, size, offset);
  return n < 0 ? -errno : int(n);
}

int Fsync(const char* path, int, fuse_file_info*) {
  if (std::strcmp(path, kDiskPath) != 0) return 0;
  {
    std::lock_guard<std::mutex> hold(disk.lock);
    ++disk.counters.fsyncs;
    Faults& f = disk.faults;
    if (f.fsyncArmed && f.fsyncsToPass == 0) {
      ++disk.counters.failed;
      return -EIO;
    }
    if (f.fsyncArmed) --f.fsyncsToPass;
  }
  return ::fdatasync(disk.backingFd) == 0 ? 0 : -errno;
}

// Closing a descriptor (losetup closes its own once the loop device holds
// the file) is not a flush to the medium: it always succeeds.
int Flush(const char*, fuse_file_info*) { return 0; }

int Usage(const char* problem) {
  std::fprintf(stderr,
               "quillet_faulty_disk: %s\n"
               "usage: quillet_faulty_disk [--fail-read A-B]... [--fail-write A-B]... [--fail-fsync-after K]\n"
               "                           [--hold-writes] [--ready-fd FD] IMAGE MOUNTPOINT\n",
               problem);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue =
        arg == "--fail-read" || arg == "--fail-write" || arg == "--fail-fsync-after" || arg == "--ready-fd";
    if (takesValue && i + 1 >= argc) return Usage((arg + " needs a value").c_str());
    bool understood = true;
    if (arg == "--fail-read") {
      understood = ApplyCommand(std::string("read ") + argv[++i]);
    } else if (arg == "--fail-write") {
      understood = ApplyCommand(std::string("write ") + argv[++i]);
    } else if (arg == "--fail-fsync-after") {
      understood = ApplyCommand(std::string("fsync ") + argv[++i]);
    } else if (arg == "--hold-writes") {
      understood = ApplyCommand("hold writes");
    } else if (arg == "--ready-fd") {
      disk.readyFd = std::atoi(argv[++i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else {
      positional.push_back(arg);
    }
    if (!understood) return Usage(("bad value for " + arg).c_str());
  }
  if (positional.size() != 2) return Usage("IMAGE and MOUNTPOINT are needed");

  disk.backingFd = ::open(positional[0].c_str(), O_RDWR | O_CLOEXEC);
  if (disk.backingFd < 0) {
    std::perror(positional[0].c_str());
    return kExitNoImage;
  }
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.truncate = Truncate;
  ops.read = Read;
  ops.write = Write;
  ops.fsync = Fsync;
  ops.flush = Flush;
  std::string program = argv[0], foreground = "-f", mountPoint = positional[1];
  char* fuseArgv[] = {program.data(), foreground.data(), mountPoint.data(), nullptr};
  const int status = fuse_main(3, fuseArgv, &ops, nullptr);
  ::close(disk.backingFd);
  return status;
}
