/*
 * Wraps a command in strace, either to collect the calls it made or to disturb chosen ones. The
 * Trace functions differ only in their filter and share TraceCalls, which runs the program to its
 * end and then parses strace's record. UnderStrace only builds the command line and leaves running
 * it to the caller.
 */
#include "traced_run.h"

#include <fstream>
#include <regex>

#include "child_process.h"

namespace quillet::test {
namespace {

constexpr const char* kWriteAndFlush = "trace=pwrite64,fdatasync";
constexpr const char* kReadWriteAndFlush = "trace=pwrite64,pread64,fdatasync";
constexpr const char* kWriteFlushAndDiscard = "trace=pwrite64,fdatasync,fallocate";

// LeakSanitizer cannot work under ptrace and ends a sanitized program with a
// failure of its own; the other checks stay on.
constexpr const char* kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

TracedRun TraceCalls(const std::vector<std::string>& argv, const char* calls) {
  TempFile trace;
  // With -s 0 strace prints no buffer contents, so written data cannot be mistaken for arguments,
  // and -o keeps the record out of the program's stderr.
  std::vector<std::string> traced{"strace", "-f", "-qq", "-s", "0", "-E", kNoLeakCheck, "-e", calls, "-o", trace.path};
  traced.insert(traced.end(), argv.begin(), argv.end());
  TracedRun run{RunCommand(traced), {}};
  // "PID pwrite64(FD, ""..., BYTES, OFFSET) = BYTES", "PID fdatasync(FD) = 0"
  // and "PID fallocate(FD, MODE, OFFSET, BYTES) = 0".
  static const std::regex line(R"((pwrite64|pread64|fdatasync|fallocate)\(\d+(?:, .*, (\d+), (\d+))?\))");
  std::ifstream in(trace.path);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    TracedCall call{m[1], 0, 0};
    if (m[2].matched) {
      // In pwrite64(5, ""..., 4096, 1048576) the length comes first, in fallocate(5, MODE,
      // 1048576, 4096) the offset. An fdatasync has neither number and keeps zeros.
      const bool offsetFirst = call.name == "fallocate";
      call.bytes = std::stoull(m[offsetFirst ? 3 : 2]);
      call.offset = std::stoull(m[offsetFirst ? 2 : 3]);
    }
    run.calls.push_back(call);
  }
  return run;
}

}  // namespace

TracedRun TraceWritesAndFlushes(const std::vector<std::string>& argv) { return TraceCalls(argv, kWriteAndFlush); }

TracedRun TraceReadsWritesAndFlushes(const std::vector<std::string>& argv) {
  return TraceCalls(argv, kReadWriteAndFlush);
}

TracedRun TraceWritesFlushesAndDiscards(const std::vector<std::string>& argv) {
  return TraceCalls(argv, kWriteFlushAndDiscard);
}

size_t CountCalls(const std::vector<TracedCall>& calls, const std::string& name) {
  size_t n = 0;
  for (const TracedCall& c : calls) n += c.name == name;
  return n;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::Kill:
      return "SIGKILL";
    case Fault::Eio:
      return "EIO";
    case Fault::Delay:
      return "delay";
    case Fault::Sigterm:
      return "SIGTERM";
    case Fault::Sigint:
      return "SIGINT";
    case Fault::Eintr:
      return "EINTR";
  }
  // Reached only by a value outside the enum, as the switch has a case for each enumerator.
  return "";
}

std::vector<std::string> UnderStrace(const std::vector<std::string>& argv, const Injection& injection) {
  std::string what = "inject=" + injection.syscall + ":";
  switch (injection.fault) {
    case Fault::Kill:
      what += "signal=SIGKILL";
      break;
    // An injected error takes the place of the call: the kernel does not carry it out. The same
    // holds for EINTR below.
    case Fault::Eio:
      what += "error=EIO";
      break;
    case Fault::Delay:
      what += "delay_enter=" + std::to_string(injection.delayMicros);
      break;
    case Fault::Sigterm:
      what += "signal=SIGTERM";
      break;
    case Fault::Sigint:
      what += "signal=SIGINT";
      break;
    case Fault::Eintr:
      what += "error=EINTR";
      break;
  }
  what += ":when=" + std::to_string(injection.when);
  // With when 3 and every 2 the suffix is when=3+2, which hits calls 3, 5, 7 and so on; with every
  // 0 only call 3 is hit.
  if (injection.every != 0) what += "+" + std::to_string(injection.every);
  // The filter names just the injected call. Without -o strace would write its lines to stderr,
  // among the program's own messages.
  std::vector<std::string> traced{"strace",
                                  "-f",
                                  "-qq",
                                  "-E",
                                  kNoLeakCheck,
                                  "-o",
                                  injection.traceFile.empty() ? "/dev/null" : injection.traceFile,
                                  "-e",
                                  "trace=" + injection.syscall,
                                  "-e",
                                  what};
  traced.insert(traced.end(), argv.begin(), argv.end());
  return traced;
}

}  // namespace quillet::test
