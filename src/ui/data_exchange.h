#pragma once
#include "ui/dialog_context.h"

namespace quillet {

// The dialog's data exchange: the report (control 1004) as text and the
// margin list's selection (control 1003) as an index. `save` reads the
// margin's selection into the dialog's record; the report is the load's and
// only ever shown. Otherwise the controls show the records.
void DoDataExchange(DialogContext& ctx, bool save);

}  // namespace quillet
