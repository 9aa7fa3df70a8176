/*
 * Copies the margin index either way, the status text only outward.
 */
#include "ui/data_exchange.h"

#include "res/control_ids.h"

namespace quillet {

void DoDataExchange(DialogContext& ctx, bool save) {
  if (save) {
    ctx.dialog.marginIndex = ctx.ui.SelectedListItem(kIdMarginList);
  } else {
    ctx.ui.SetControlText(kIdReport, ctx.state.statusText);
    // The list must hold its items before this selection.
    ctx.ui.SelectListItem(kIdMarginList, ctx.dialog.marginIndex);
  }
}

}  // namespace quillet
