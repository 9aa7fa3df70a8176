#pragma once
// Text from the disk (partition names above all) made safe for a terminal,
// as sfdisk shows it: a control character is written as `\xHH`, so a name
// can neither drive the terminal (ESC sequences) nor fake a line of its own
// (line feed, carriage return). The JSON output needs none of this.
#include <string>
#include <string_view>

namespace quillet {

// Every C0 control character, DEL and every C1 control character (U+0080 to
// U+009F, two bytes in UTF-8) escaped, each byte as `\xHH`.
[[nodiscard]] std::string TerminalSafe(std::string_view text);

// The same for text of several lines: the line feeds between lines stay.
[[nodiscard]] std::string TerminalSafeLines(std::string_view text);

}  // namespace quillet
