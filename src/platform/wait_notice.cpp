/*
 * Passes the beginning and end of a wait to one process-wide listener; a wait that never began is
 * not told as over.
 */
#include "platform/wait_notice.h"

#include <atomic>

namespace quillet {
namespace {

std::atomic<WaitListener*> listener{nullptr};

}  // namespace

void SetWaitListener(WaitListener* l) { listener.store(l); }

void ToldWait::Begin() {
  if (told_) return;
  told_ = true;
  if (WaitListener* l = listener.load()) l->Waiting(path_);
}

ToldWait::~ToldWait() {
  if (!told_) return;
  if (WaitListener* l = listener.load()) l->WaitOver();
}

}  // namespace quillet
