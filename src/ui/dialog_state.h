#pragma once
// What the dialog keeps beside the drive record: the drive chosen, the
// margin, and the restart reminder it owes the user.
#include <cstdint>

namespace quillet {

struct DialogState {
  int32_t driveNumber = -1;    // names no drive until one opens
  int32_t driveCount = 0;      // drives that opened when the list was made
  int32_t marginIndex = 0;     // the margin list's selection
  uint32_t marginSectors = 0;  // the margin of the last tidy the user confirmed
  // A run changed the table: the dialog asks for a restart when it closes.
  bool rebootPending = false;
};

}  // namespace quillet
