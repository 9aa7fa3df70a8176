// Root rights through pkexec, with real processes standing in for pkexec's
// answers.
#include "ui/qt/elevation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "res/messages.h"

namespace quillet::test {
namespace {

// The first argument is the user id, 0 being root, and the second says whether paths were given.
// Of the four combinations only a non-root user without paths needs the rights.
TEST(Elevation, OnlyWithoutRootAndWithoutPaths) {
  EXPECT_TRUE(NeedsElevation(1000, false));
  EXPECT_FALSE(NeedsElevation(1000, true));
  EXPECT_FALSE(NeedsElevation(0, false));
  EXPECT_FALSE(NeedsElevation(0, true));
}

TEST(Elevation, CommandKeepsTheDisplayOutsideTheInstalledProgram) {
  const std::map<std::string, std::string> vars = {{"DISPLAY", ":1"}, {"XAUTHORITY", "/home/u/.Xauthority"}};
  // Answers as getenv does, with nullptr for a variable that is not set. The pointer returned
  // points into `vars`, so the map has to outlive the lookup.
  const EnvLookup env = [&](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
  const EnvLookup none = [](const char*) -> const char* { return nullptr; };
  struct Case {
    const char* name;
    std::string pkexec, self;
    EnvLookup env;
    std::vector<std::string> expected;
  };
  // ElevationCommand compares `self` with the installed path passed as its third argument. When
  // they are equal the program follows pkexec directly; otherwise "env" and the variables that are
  // set come between, and "env" stays even when none is. An empty pkexec path gives an empty
  // command, which RunElevated reports as NoPkexec.
  const Case cases[] = {
      {"installed",
       "/usr/bin/pkexec",
       "/usr/bin/quillet",
       env,
       {"/usr/bin/pkexec", "/usr/bin/quillet", "--sector-size", "4096"}},
      {"build tree",
       "/usr/bin/pkexec",
       "/src/build/quillet",
       env,
       {"/usr/bin/pkexec", "env", "DISPLAY=:1", "XAUTHORITY=/home/u/.Xauthority", "/src/build/quillet", "--sector-size",
        "4096"}},
      {"build tree, no display",
       "/usr/bin/pkexec",
       "/src/build/quillet",
       none,
       {"/usr/bin/pkexec", "env", "/src/build/quillet", "--sector-size", "4096"}},
      {"no pkexec", "", "/usr/bin/quillet", env, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ElevationCommand(c.pkexec, c.self, "/usr/bin/quillet", {"--sector-size", "4096"}, c.env), c.expected);
  }
}

// The script exists as long as the object does, so the object must outlive each run that uses its
// Path().
class FakePkexec {
 public:
  // An executable script with `body`, standing in for pkexec.
  explicit FakePkexec(const std::string& body) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/quillet-pkexec-XXXXXX";
    // mkstemp replaces the X's inside path_ itself, so path_ then holds the real name. It creates
    // the file without execute permission, hence the chmod below.
    const int fd = ::mkstemp(path_.data());
    ::close(fd);
    // The temporary stream is flushed and closed at the end of this statement. Linux refuses to
    // execute a file that is still open for writing (ETXTBSY).
    std::ofstream(path_) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path_.c_str(), 0755);
  }
  ~FakePkexec() { ::unlink(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(Elevation, OutcomeFollowsPkexecsExitStatus) {
  // With exec the shell becomes the command it was given, so that command's status is the script's
  // own: "exit 3" comes back as 3. The statuses 126 and 127 are those pkexec itself uses for a
  // dismissed and a refused request.
  const FakePkexec dismissed("exit 126"), refused("exit 127"), runs("exec \"$@\"");
  struct Case {
    const char* name;
    std::vector<std::string> command;
    ElevationOutcome outcome;
    int exitCode;
  };
  // In the last two cases no process starts, so there is no status to pass on and exitCode is 1.
  const Case cases[] = {
      {"dismissed", {dismissed.Path(), "/bin/true"}, ElevationOutcome::Dismissed, 126},
      {"not authorised", {refused.Path(), "/bin/true"}, ElevationOutcome::NotAuthorised, 127},
      {"ran, status passed on", {runs.Path(), "/bin/sh", "-c", "exit 3"}, ElevationOutcome::Ran, 3},
      {"ran", {runs.Path(), "/bin/true"}, ElevationOutcome::Ran, 0},
      {"pkexec not found", {}, ElevationOutcome::NoPkexec, 1},
      {"pkexec not startable", {"/nonexistent/pkexec", "/bin/true"}, ElevationOutcome::SpawnFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ElevationResult r = RunElevated(c.command);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.exitCode, c.exitCode);
    // A command that ran has no failure to word, whatever its status, such as the 3 above.
    if (c.outcome != ElevationOutcome::Ran) {
      EXPECT_NE(ElevationFailureLine(c.outcome).find("root"), std::string::npos);
      EXPECT_NE(std::string(ElevationFailureText(c.outcome)).find("管理者権限"), std::string::npos);
    }
  }
  EXPECT_NE(ElevationFailureLine(ElevationOutcome::NoPkexec).find("pkexec is not installed"), std::string::npos);
  EXPECT_NE(ElevationFailureLine(ElevationOutcome::Dismissed).find("126"), std::string::npos);
}

// Without a polkit agent pkexec gives up with its reason on standard error;
// the box says what happened in pkexec's words and how to do without root.
TEST(Elevation, FailureBoxCarriesPkexecsReasonAndTheImageHint) {
  // The reason is written before the exit, and the status alone still decides the outcome: 127
  // gives NotAuthorised.
  const FakePkexec noAgent(
      "echo 'Could not connect: No such file or directory' >&2\n"
      "echo 'Error executing command as another user: Not authorized' >&2\nexit 127");
  const ElevationResult r = RunElevated({noAgent.Path(), "/bin/true"});
  EXPECT_EQ(r.outcome, ElevationOutcome::NotAuthorised);
  EXPECT_NE(r.errorOutput.find("Could not connect: No such file or directory"), std::string::npos);
  const std::string message = ElevationFailureMessage(r);
  // rfind with position 0 can match only at the start, so this checks that the message begins with
  // the refusal text.
  EXPECT_EQ(message.rfind(text::kElevationRefused, 0), 0u) << message;
  for (const char* part : {"Could not connect: No such file or directory", "Not authorized", "quillet IMAGE"})
    EXPECT_NE(message.find(part), std::string::npos) << part << " in " << message;

  // Nothing on standard error: the failure and the hint alone.
  const FakePkexec silent("exit 126");
  // Comparing the whole string also shows that an empty reason leaves no stray line break between
  // the two texts.
  EXPECT_EQ(ElevationFailureMessage(RunElevated({silent.Path(), "/bin/true"})),
            std::string(text::kElevationDismissed) + text::kElevationImageHint);
}

}  // namespace
}  // namespace quillet::test
