/*
 * Records each message box before answering it: one with only an OK button returns at once, the
 * others take the next scripted answer or a default.
 */
#include "recording_services.h"

namespace quillet::test {

MessageAnswer RecordingServices::ShowMessage(const std::string& text, const std::string& caption,
                                             MessageButtons buttons, MessageIcon icon) {
  messages.push_back({text, caption, buttons, icon, {}, {}});
  if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  // Runs before the script is looked at, so the callback can still queue the answer to this box.
  if (whileAsking) whileAsking();
  if (answers.empty())
    return buttons == MessageButtons::Ok || buttons == MessageButtons::OkCancel ? MessageAnswer::Ok
                                                                                : MessageAnswer::Yes;
  const MessageAnswer a = answers.front();
  answers.pop_front();
  return a;
}

std::vector<std::string> RecordingServices::Texts() const {
  std::vector<std::string> texts;
  for (const auto& m : messages) texts.push_back(m.text);
  return texts;
}

}  // namespace quillet::test
