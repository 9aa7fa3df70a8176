#pragma once
// Dialog services for tests: controls kept in memory, every message box
// recorded with its caption, buttons and icon, confirmations answered from a
// script instead of a person.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/memory_controls.h"

namespace quillet::test {

struct RecordedMessage {
  std::string text;
  std::string caption;
  MessageButtons buttons;
  MessageIcon icon;
  std::string informative;  // under the text, and the details the user can open
  std::string details;
};

struct DescribedMove {
  int slot;
  std::string name;
  uint64_t fromLba, toLba, sectors;
  uint32_t sectorSize;
  size_t progressBefore;  // progress reports made before it
};

class RecordingServices : public MemoryControls {
 public:
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageButtons buttons,
                            MessageIcon icon) override;
  MessageAnswer ShowMessageWithDetails(const std::string& text, const std::string& caption, MessageButtons buttons,
                                       MessageIcon icon, const std::string& informative,
                                       const std::string& details) override {
    const MessageAnswer answer = ShowMessage(text, caption, buttons, icon);
    messages.back().informative = informative;
    messages.back().details = details;
    return answer;
  }
  void DescribeMove(int slot, const std::string& name, uint64_t fromLba, uint64_t toLba, uint64_t sectors,
                    uint32_t sectorSize) override {
    moves.push_back({slot, name, fromLba, toLba, sectors, sectorSize, progress.size()});
  }
  void ReportProgress(uint64_t done, uint64_t total) override { progress.push_back({done, total}); }
  void EndProgress() override { ++progressEnded; }
  // Yes once `stopAfterReports` progress reports were made, as a user who
  // presses 中止 then.
  bool StopRequested() override {
    ++stopPolls;
    return stopAfterReports && progress.size() >= *stopAfterReports;
  }
  void ShowProgressPhase(const std::string& text) override { phases.push_back(text); }
  void SetClipboardText(const std::string& text) override { clipboard = text; }
  void ShowAboutBox() override { ++aboutBoxes; }

  // Answers for OK/Cancel, Yes/No and Yes/No/Cancel boxes, in order; Ok (Yes) when
  // the script runs out.
  std::deque<MessageAnswer> answers;
  // Runs while an OK/Cancel box waits for its answer: what another program
  // does while the user reads the question.
  std::function<void()> whileAsking;
  std::vector<RecordedMessage> messages;
  std::vector<DescribedMove> moves;
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  int progressEnded = 0;
  std::optional<size_t> stopAfterReports;
  int stopPolls = 0;
  std::vector<std::string> phases;
  std::string clipboard;
  int aboutBoxes = 0;

  // The texts of the messages, in order.
  std::vector<std::string> Texts() const;
  void Clear() { messages.clear(); }
};

}  // namespace quillet::test
