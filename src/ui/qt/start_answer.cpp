/*
 * Runs the shared parser over the raw arguments and maps the answer it finds to fixed text.
 */
#include "ui/qt/start_answer.h"

#include "common/command_line.h"
#include "res/messages.h"

namespace quillet {

std::optional<std::string> StartAnswer(const std::vector<std::string>& args) {
  const Result<CommandLine> line = ParseCommandLine(args, kDialogOptions);
  // Refused arguments print nothing here: ParseStartOptions, using the same rules, reports them.
  if (!line) return std::nullopt;
  switch (line.value().answer) {
    case CommandLine::Answer::Help:
      return kStartHelp;
    case CommandLine::Answer::Version:
      return text::kVersionLine;
    case CommandLine::Answer::None:
      break;
  }
  return std::nullopt;
}

}  // namespace quillet
