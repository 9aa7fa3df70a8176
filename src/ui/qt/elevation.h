#pragma once
// Root rights for the dialog: drives are read and written raw, so a start
// without root and without named image paths relaunches the program through
// pkexec and waits for it.
#include <functional>
#include <string>
#include <vector>

namespace quillet {

bool NeedsElevation(unsigned effectiveUid, bool pathsGiven);

using EnvLookup = std::function<const char*(const char*)>;

// The command that runs `self` with `args` through `pkexec`. The installed
// program has a polkit action that keeps the display; any other copy (a
// build tree) hands DISPLAY and XAUTHORITY on itself through env.
std::vector<std::string> ElevationCommand(const std::string& pkexec, const std::string& self,
                                          const std::string& installed, const std::vector<std::string>& args,
                                          const EnvLookup& env);

enum class ElevationOutcome {
  Ran,            // the program ran as root; exitCode is its status
  NoPkexec,       // pkexec is not installed
  Dismissed,      // the user dismissed the authentication (126)
  NotAuthorised,  // not authorised, or pkexec could not run it (127)
  SpawnFailed,    // pkexec itself could not be started
};

struct ElevationResult {
  ElevationOutcome outcome;
  int exitCode;
  // The end of what pkexec (and the program it ran) wrote on standard error,
  // which is passed on as it comes: on failure, pkexec's own account
  // ("Could not connect: ...", "Not authorized").
  std::string errorOutput;
};

// Runs `command` (an empty one means pkexec was not found) and waits for it.
ElevationResult RunElevated(const std::vector<std::string>& command);

// The failure's first line for the message box.
const char* ElevationFailureText(ElevationOutcome outcome);
// The whole message box text: what failed, what pkexec said, and that an
// image file opens without root.
std::string ElevationFailureMessage(const ElevationResult& result);
// The line for standard error.
std::string ElevationFailureLine(ElevationOutcome outcome);

// Relaunches the running program with `args`, shows a failure on standard
// error and in a message box, and returns the exit status to end with.
int RelaunchElevated(const std::vector<std::string>& args);

}  // namespace quillet
