#pragma once
// A real quillet-cli run with a record of the writes and flushes it made to
// its drive image, taken by the write recorder loaded into it, in the form
// the power-cut replay takes.
#include <string>
#include <vector>

#include "run_command.h"
#include "testing/recording_drive.h"

namespace quillet::test {

struct RecordedRun {
  CommandResult result;
  std::vector<RecordedWrite> writes;  // in the order the kernel took them
  std::vector<size_t> flushPoints;    // for each flush, the number of writes before it
};

// Runs `argv`, which writes the image file `image`.
RecordedRun RunRecordingWrites(const std::vector<std::string>& argv, const std::string& image);

}  // namespace quillet::test
