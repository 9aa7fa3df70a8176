#pragma once
#include "ui/dialog_context.h"

namespace quillet {

// The dialog's data exchange: the report (control 1004) as text and the
// margin list's selection (control 1003) as an index. `save` reads the
// controls into the record; otherwise the controls show the record.
void DoDataExchange(DialogContext& ctx, bool save);

}  // namespace quillet
