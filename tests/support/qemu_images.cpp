/*
 * Drives the real QEMU tools for tests. Image commands are built as argument lists, quoted into
 * one shell line and judged by exit status alone, since their output is thrown away. The storage
 * daemon runs as a direct child process instead, and its constructor polls the image's lock check
 * until the daemon holds the image or has ended. Child lookup reads /proc.
 */
#include "qemu_images.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/vm_image_lock.h"
#include "run_command.h"

namespace quillet::test {
namespace {

// Inside single quotes sh interprets nothing, so only a quote itself needs care: it closes the
// string, adds an escaped quote and opens it again. The word a'b becomes 'a'\''b', and an empty
// word stays '' and so remains an argument.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool QemuImg(const std::vector<std::string>& args) {
  std::string command = "qemu-img";
  for (const std::string& a : args) command += " " + Quoted(a);
  return Shell(command + " >/dev/null 2>&1") == 0;
}

}  // namespace

std::string WhyQemuUnavailable() {
  if (Shell("command -v qemu-img >/dev/null && command -v qemu-nbd >/dev/null") != 0)
    return "qemu-img and qemu-nbd (qemu-utils) are not installed";
  // Only the presence of the runtime library matters, so it is looked up by its soname and closed
  // again at once.
  if (void* nbd = ::dlopen("libnbd.so.0", RTLD_NOW | RTLD_LOCAL)) {
    ::dlclose(nbd);
    return {};
  }
  return "libnbd (libnbd0) is not installed";
}

bool ConvertImage(const std::string& from, const std::string& to, const std::string& format,
                  const std::vector<std::string>& options) {
  // Naming the source format as raw keeps qemu-img from probing the content. Options go before the
  // two paths, which are positional.
  std::vector<std::string> args{"convert", "-f", "raw", "-O", format};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {from, to});
  return QemuImg(args);
}

bool CreateImage(const std::string& path, const std::string& format, const std::string& size,
                 const std::vector<std::string>& options) {
  std::vector<std::string> args{"create", "-q", "-f", format};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {path, size});
  return QemuImg(args);
}

std::vector<int> ChildrenNamed(const std::string& name) {
  std::vector<int> pids;
  DIR* proc = ::opendir("/proc");
  if (!proc) return pids;
  while (dirent* entry = ::readdir(proc)) {
    // Names that are not numbers, such as "self", give 0 and are skipped.
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const size_t open = line.find('('), close = line.rfind(')');
    // A process that ended since readdir leaves the line empty, and is skipped here.
    if (open == std::string::npos || close == std::string::npos) continue;
    // The name may itself hold spaces and parentheses, so the fields after it are counted from the
    // last ')'.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    // The kernel keeps 15 characters of a process name, so "qemu-storage-daemon" is compared as
    // "qemu-storage-da". A child that has ended but is not yet reaped still counts.
    if (ppid == ::getpid() && line.substr(open + 1, close - open - 1) == name.substr(0, 15)) pids.push_back(pid);
  }
  ::closedir(proc);
  return pids;
}

StorageDaemonHolding::StorageDaemonHolding(const std::string& image, const std::string& format,
                                           const std::string& folder)
    : daemon_({"qemu-storage-daemon", "--blockdev", "driver=file,node-name=file,filename=" + image, "--blockdev",
               "driver=" + format + ",node-name=disk,file=file", "--nbd-server",
               "addr.type=unix,addr.path=" + folder + "/daemon.sock", "--export",
               "type=nbd,id=export,node-name=disk,writable=on"},
              ChildStreams{}) {
  // It opens the image right after it starts; nothing else ends the wait
  // but the locks or its end.
  while (CheckNoVmHoldsOpen({image}) && !daemon_.Ended()) ::usleep(1000);
  holding_ = !daemon_.Ended();
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quillet::test
