/*
 * Implements the list operations on a map of controls. An id used for the first time gets an
 * empty, enabled control with nothing selected, so a lookup cannot fail.
 */
#include "ui/memory_controls.h"

#include <algorithm>

#include "res/control_ids.h"

namespace quillet {

int MemoryControls::AddListItem(int id, const std::string& text) {
  auto& items = controls_[id].items;
  const auto at = id == kIdDriveList ? std::upper_bound(items.begin(), items.end(), text) : items.end();
  return int(items.insert(at, text) - items.begin());
}

void MemoryControls::SelectListItem(int id, int index) {
  Control& c = controls_[id];
  // An index outside the list deselects, but the edit field keeps its last text.
  c.selected = (index >= 0 && size_t(index) < c.items.size()) ? index : -1;
  if (c.selected >= 0) c.text = c.items[size_t(c.selected)];
}

std::string MemoryControls::ListItemText(int id, int index) {
  const Control& c = controls_[id];
  return (index >= 0 && size_t(index) < c.items.size()) ? c.items[size_t(index)] : std::string();
}

}  // namespace quillet
