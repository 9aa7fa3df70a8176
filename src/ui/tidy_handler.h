#pragma once
#include "ui/dialog_context.h"

namespace quillet {

// The button "整理": asks the core for the tidy and shows how it ended: its
// message, the drive as it is now, the restart reminder armed after success.
void OnTidy(DialogContext& ctx);

}  // namespace quillet
