#pragma once
#include "inspect/dialog_context.h"

namespace quillet {

// The button "整理": checks that a drive is loaded and the margin text,
// asks for confirmation and runs the tidy; after success tells the user to
// restart and arms the restart reminder.
void OnTidy(DialogContext& ctx);

// Plans the tidy of the loaded table, moves and verifies the data, then
// rewrites and verifies the GPT. True only when the new table is on the drive.
bool RunTidy(DialogContext& ctx);

// The margin text as the tidy accepts it: exactly "0" to "100" in plain
// digits. The value in MB, or -1 when the text is not valid.
int ParseMarginText(const std::string& text);

}  // namespace quillet
