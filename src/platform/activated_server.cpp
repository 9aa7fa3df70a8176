#include "platform/activated_server.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace quillet {
namespace {

constexpr std::string_view kListenPid = "LISTEN_PID=";
constexpr int kPidDigits = 20;

// A temporary directory of this user's alone, short enough that a socket's
// name in it fits a sockaddr_un.
std::string MakePrivateDirectory(int& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp && std::strlen(tmp) < 60 ? tmp : P_tmpdir;
  std::string pattern = base + "/quillet-nbd-XXXXXX";
  if (!::mkdtemp(pattern.data())) {  // made with mode 0700
    error = errno;
    return {};
  }
  return pattern;
}

// `fd` moved to a number of at least 4, close-on-exec, so that the child's
// 0 to 3 can be set from it in any order.
int Above3(int fd) {
  if (fd < 0 || fd > 3) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 4);
  ::close(fd);
  return moved;
}

int ListenOn(const std::string& path, int& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = Above3(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    error = errno;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The environment the server gets: this process's, but for socket
// activation's own variables, which are set for the server; the slot for
// its pid is filled in by the child.
std::vector<std::string> ServerEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("LISTEN_PID=") || entry.starts_with("LISTEN_FDS=") || entry.starts_with("LISTEN_FDNAMES="))
      continue;
    env.emplace_back(entry);
  }
  env.emplace_back("LISTEN_FDS=1");
  env.push_back(std::string(kListenPid) + std::string(kPidDigits, '\0'));
  return env;
}

// Writes `value` in decimal at `out` (async-signal-safe: no allocation).
void FormatDecimal(long value, char* out) {
  char digits[kPidDigits];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < kPidDigits - 1);
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void BecomeServer(const char* program, char* const* argv, char* const* envp, char* pidSlot, int devNull,
                               int errorsWrite, int listening, pid_t parent) {
  ::setsid();
  // A server whose client was killed before the NBD handshake was done
  // would wait for another forever, holding the image: it is told to end
  // when this process does (the signal is sent when the thread that forked
  // ends: drives are opened on the main thread only). A parent already
  // gone is not seen by the signal.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &byDefault, nullptr);
  if (::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0 || ::dup2(errorsWrite, 2) < 0 || ::dup2(listening, 3) < 0)
    ::_exit(127);
  ::close_range(4, ~0U, 0);
  FormatDecimal(long(::getpid()), pidSlot);
  ::execve(program, argv, envp);
  ::_exit(127);
}

}  // namespace

std::unique_ptr<ActivatedServer> ActivatedServer::Start(const std::string& program,
                                                        const std::vector<std::string>& args, int& error) {
  error = 0;
  std::unique_ptr<ActivatedServer> server(new ActivatedServer);
  server->directory_ = MakePrivateDirectory(error);
  if (server->directory_.empty()) return nullptr;
  server->socketPath_ = server->directory_ + "/nbd.sock";
  const int listening = ListenOn(server->socketPath_, error);
  if (listening < 0) return nullptr;  // the destructor removes the directory
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = errno;
    ::close(listening);
    return nullptr;
  }
  server->errors_ = Above3(pipeFds[0]);
  const int errorsWrite = Above3(pipeFds[1]);
  const int devNull = Above3(::open("/dev/null", O_RDWR | O_CLOEXEC));

  // Everything the child uses is made before the fork.
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = ServerEnvironment();
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* pidSlot = envStrings.back().data() + kListenPid.size();

  if (server->errors_ >= 0 && errorsWrite >= 0 && devNull >= 0) {
    const pid_t parent = ::getpid();
    server->pid_ = ::fork();
    if (server->pid_ == 0)
      BecomeServer(program.c_str(), argv.data(), envp.data(), pidSlot, devNull, errorsWrite, listening, parent);
    if (server->pid_ < 0) error = errno;
  } else {
    error = errno;
  }
  for (int fd : {listening, errorsWrite, devNull})
    if (fd >= 0) ::close(fd);
  if (server->pid_ < 0) return nullptr;
  ::fcntl(server->errors_, F_SETFL, O_NONBLOCK);
  return server;
}

ActivatedServer::~ActivatedServer() {
  Stop();
  if (errors_ >= 0) ::close(errors_);
}

bool ActivatedServer::WaitEnd(int milliseconds) {
  for (int waited = 0;; waited += 2) {
    const pid_t ended = ::waitpid(pid_, nullptr, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno == ECHILD)) return true;
    if (waited >= milliseconds) return false;
    DrainErrors();
    ::usleep(2000);
  }
}

void ActivatedServer::Stop(int graceMilliseconds) {
  if (pid_ > 0) {
    if (!WaitEnd(graceMilliseconds)) {
      ::kill(pid_, SIGTERM);
      if (!WaitEnd(5000)) {
        ::kill(pid_, SIGKILL);
        WaitEnd(60000);
      }
    }
    pid_ = -1;
    DrainErrors();
  }
  RemoveSocket();
}

int ActivatedServer::Connect(int& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    ::close(fd);
    fd = -1;
  } else if (fd < 0) {
    error = errno;
  }
  RemoveSocket();
  return fd;
}

void ActivatedServer::RemoveSocket() {
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
  if (!directory_.empty()) ::rmdir(directory_.c_str());
  socketPath_.clear();
  directory_.clear();
}

void ActivatedServer::DrainErrors() {
  if (errors_ < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(errors_, buffer, sizeof buffer);
    if (n > 0) {
      // Enough for the first lines; the rest is read only to keep the
      // server from blocking on a full pipe.
      if (errorText_.size() < 64 * 1024) errorText_.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

std::string ActivatedServer::FirstErrorLine() {
  DrainErrors();
  const size_t end = errorText_.find('\n');
  return errorText_.substr(0, end);
}

}  // namespace quillet
