#pragma once
// An undo request that agrees to every question and shows no progress, for
// tests that run the undo in the process.
#include "tidy/undo_command.h"

namespace quillet::test {

class AgreeingUndoRequest : public UndoRequest, public TidyProgress {
 public:
  bool Confirm(const UndoPreview&) override { return true; }
  bool AskRebuildPrimary(const std::string&) override { return true; }
  TidyProgress& Progress() override { return *this; }
  void BeginMove(const MoveDescription&) override {}
  void Advance(uint64_t, uint64_t) override {}
  void End() override {}
};

}  // namespace quillet::test
