#pragma once
// The application: prepares Qt for the dialogs and runs the main dialog
// modally; the program ends when the dialog has closed.
#include <cstdint>

#include "drive/drive_map.h"

namespace quillet {

class CMorvaneApp {
 public:
  CMorvaneApp(uint32_t imageSectorSize, DriveMap driveMap);

  // Shows the main dialog until the user ends it. Returns false, so that the
  // program ends rather than running a loop of its own.
  bool InitInstance();

 private:
  uint32_t imageSectorSize_;
  DriveMap driveMap_;
};

}  // namespace quillet
