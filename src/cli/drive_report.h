#pragma once
// The loaded drive's report on standard output, as `report` prints it and
// the commands that write show the drive after them.
#include "inspect/drive_state.h"

namespace quillet {

void PrintReport(const DriveState& state);

}  // namespace quillet
