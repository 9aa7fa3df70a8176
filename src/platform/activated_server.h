#pragma once
// A server program started by this process for its own use alone, on a Unix
// socket in a private directory, by systemd-style socket activation: the
// socket listens before the server starts, so a client can connect as soon
// as the start returns, and the server gets it as descriptor 3.
//
// The server runs in a session of its own, so that a terminal's Ctrl-C
// reaches only this process, which stops at a safe point and then stops the
// server. What it writes on its standard error is kept, not shown.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace quillet {

class ActivatedServer {
 public:
  // Starts `program` (an absolute path: nothing is looked up once the
  // process has forked) with `args` after its name. nullptr, with `error`
  // set to the errno, when the socket or the process could not be made; a
  // server that fails at its own start shows as a refused connection and
  // tells why in FirstErrorLine.
  [[nodiscard]] static std::unique_ptr<ActivatedServer> Start(const std::string& program,
                                                              const std::vector<std::string>& args, int& error);
  // Stops it (see Stop).
  ~ActivatedServer();
  ActivatedServer(const ActivatedServer&) = delete;
  ActivatedServer& operator=(const ActivatedServer&) = delete;

  const std::string& SocketPath() const { return socketPath_; }
  pid_t Pid() const { return pid_; }

  // Waits for the server to end, as it does once its last client has gone,
  // for up to `grace`; then ends it with SIGTERM, and SIGKILL if that is not
  // heeded; and removes the socket and its directory. Once only.
  void Stop(int graceMilliseconds = 30000);
  // Connects the one client and removes the socket and its directory at
  // once: nobody else can connect then, and a process killed later (in the
  // protocol's handshake included) leaves nothing behind in the temporary
  // directory. The connected descriptor, or -1 with `error` set.
  [[nodiscard]] int Connect(int& error);
  // The first line the server wrote on its standard error up to now (all
  // of it is in once it has stopped); empty when none.
  std::string FirstErrorLine();

 private:
  ActivatedServer() = default;
  bool WaitEnd(int milliseconds);
  void RemoveSocket();
  void DrainErrors();

  pid_t pid_ = -1;
  int errors_ = -1;  // read end of the server's standard error
  std::string errorText_;
  std::string directory_;
  std::string socketPath_;
};

}  // namespace quillet
