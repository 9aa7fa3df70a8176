#pragma once
// The slot labels moved into the core with the plan text; this name stays
// for the JSON output until it includes inspect/slot_label.h itself.
#include "inspect/slot_label.h"
