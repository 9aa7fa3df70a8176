#include "ui/qt/start_answer.h"

#include "res/messages.h"

namespace quillet {

std::optional<std::string> StartAnswer(const std::vector<std::string>& args) {
  // Alone only: anywhere else they are unknown options by the shared rules,
  // and after "--" they name files.
  if (args.size() != 1) return std::nullopt;
  if (args[0] == "--help" || args[0] == "-h") return kStartHelp;
  if (args[0] == "--version") return text::kVersionLine;
  return std::nullopt;
}

}  // namespace quillet
