/*
 * Joins a slot's stored name with a type name whose table depends on all used slots.
 */
#include "inspect/slot_label.h"

#include "inspect/gpt_report.h"

namespace quillet {

SlotLabel LabelOf(const uint8_t* entries, int slot) {
  const uint8_t* entry = gpt::Entry(entries, slot);
  return {GptEntryName(entry), TypeNameIn(ReportTypeTable(entries), entry)};
}

}  // namespace quillet
