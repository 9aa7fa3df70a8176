#pragma once
// A wait for another program, told as it begins: the writer's lock held
// elsewhere, or a block device claimed for a moment. The core only says
// that it waits and for which path; the front end in charge says how the
// user is told (a line on the terminal; a busy cursor and a notice in the
// dialog), so that a wait of seconds never looks like a hang.
#include <string>

namespace quillet {

class WaitListener {
 public:
  virtual ~WaitListener() = default;
  // The process begins to wait for `path`, for up to the lock's wait.
  virtual void Waiting(const std::string& path) = 0;
  // The wait is over, however it ended.
  virtual void WaitOver() {}
};

// Who hears this process's waits; nullptr for nobody. Set by the front end
// before any drive is opened for writing, and kept for as long as it lives.
void SetWaitListener(WaitListener* listener);

// One wait, told to the listener once, when it begins (Begin), and as over
// when it goes.
class ToldWait {
 public:
  explicit ToldWait(std::string path) : path_(std::move(path)) {}
  ~ToldWait();
  ToldWait(const ToldWait&) = delete;
  ToldWait& operator=(const ToldWait&) = delete;
  // Says the wait has begun; again later, nothing.
  void Begin();

 private:
  std::string path_;
  bool told_ = false;
};

}  // namespace quillet
