/*
 * Runs a command with the write recorder preloaded through env, then parses the binary log it
 * left. The log is read only after the command has ended. A failing command does not throw: its
 * exit code is in the result, beside whatever was logged.
 */
#include "recorded_run.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "child_process.h"

namespace quillet::test {

RecordedRun RunRecordingWrites(const std::vector<std::string>& argv, const std::string& image) {
  const TempFile log;
  std::vector<std::string> run{"env", "LD_PRELOAD=" QUILLET_WRITE_RECORDER, "QUILLET_WRITE_LOG=" + log.path,
                               "QUILLET_WRITE_TARGET=" + image};
  // A sanitized build's runtime would refuse to come after the recorder.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Appended last, so it overrides an earlier setting of the same option while the caller's others
  // stay: "a=1" becomes "a=1:verify_asan_link_order=0".
  run.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0");
  run.insert(run.end(), argv.begin(), argv.end());
  RecordedRun out;
  out.result = RunCommand(run);

  std::ifstream in(log.path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t at = 0;
  const auto take = [&](void* to, size_t n) {
    if (at + n > bytes.size()) throw std::runtime_error("the write log ends inside a record");
    std::memcpy(to, bytes.data() + at, n);
    at += n;
  };
  while (at < bytes.size()) {
    char kind = 0;
    take(&kind, 1);
    if (kind == 'F') {
      // A flush record is a 64-bit count: 3 means the flush came between writes[2] and writes[3].
      uint64_t writesBefore = 0;
      take(&writesBefore, sizeof writesBefore);
      out.flushPoints.push_back(size_t(writesBefore));
      continue;
    }
    if (kind != 'W') throw std::runtime_error("the write log holds an unknown record");
    // A write record is offset, length, then that many bytes, with both numbers in this machine's
    // byte order.
    uint64_t offset = 0, length = 0;
    take(&offset, sizeof offset);
    take(&length, sizeof length);
    RecordedWrite w{offset, std::vector<uint8_t>(length)};
    take(w.data.data(), length);
    out.writes.push_back(std::move(w));
  }
  return out;
}

}  // namespace quillet::test
