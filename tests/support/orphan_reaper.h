#pragma once
// Makes the test process the reaper of what its children leave behind
// (PR_SET_CHILD_SUBREAPER): a program that a test kills may leave a server
// it started running, and that server then becomes the test's child, so the
// test sees what that run left and nothing else on the machine.
#include <chrono>
#include <string>
#include <vector>

namespace quillet::test {

class OrphanReaper {
 public:
  OrphanReaper();
  // Ends and reaps whatever is still left; gives the role back.
  ~OrphanReaper();
  OrphanReaper(const OrphanReaper&) = delete;
  OrphanReaper& operator=(const OrphanReaper&) = delete;

  // Waits up to `patience` for the processes left to this one (children it
  // did not start itself are only those) to end, reaping them; the names
  // of those still running then, which are killed and reaped. Call it when
  // the test has no child of its own running.
  std::vector<std::string> LeftRunning(std::chrono::milliseconds patience);
};

}  // namespace quillet::test
