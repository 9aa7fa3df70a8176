#include "cli/repair_command.h"

#include <iostream>
#include <memory>

#include "cli/outcome_output.h"
#include "res/messages.h"
#include "tidy/repair_command.h"
#include "write/gpt_repair.h"

namespace quillet {
namespace {

// The repair's findings and plan as lines of their own, its question on the terminal.
class ConsoleRepairRequest : public RepairRequest {
 public:
  explicit ConsoleRepairRequest(Console& console) : console_(console) {}
  void Tell(const std::string& line) override { std::cerr << line << "\n"; }
  bool Confirm() override { return console_.Ask(text::kCaptionQuestion, text::kConfirmRepair); }

 private:
  Console& console_;
};

}  // namespace

int RepairLoadedDrive(DriveState& s, DriveOpener& opener, Console& console, bool loadFailureShown) {
  ConsoleRepairRequest request(console);
  // Held interrupts take effect when the outcome goes, after it is shown.
  const TidyOutcome outcome = Repair(s, opener, request);
  PrintOutcome(console, s, opener, OutcomeLines(RunCommand::Repair, outcome, loadFailureShown));
  return ExitStatus(outcome, loadFailureShown);
}

}  // namespace quillet
