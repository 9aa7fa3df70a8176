/*
 * Both functions share one escaping routine; the flag decides whether line feeds stay.
 */
#include "cli/terminal_text.h"

#include "common/text.h"

namespace quillet {

std::string TerminalSafe(std::string_view text) { return ControlsEscaped(text, false); }

std::string TerminalSafeLines(std::string_view text) { return ControlsEscaped(text, true); }

}  // namespace quillet
