#pragma once
// Runs a program under strace: records the writes and flushes it makes
// (pwrite64 and fdatasync, the calls the drive code issues), or makes the
// K-th call of one of them fail with EIO, kill the program, or wait.
#include <cstdint>
#include <string>
#include <vector>

#include "run_command.h"

namespace quillet::test {

struct TracedCall {
  std::string name;     // "pwrite64", "pread64", "fdatasync" or "fallocate"
  uint64_t offset = 0;  // of a pwrite64 or a fallocate
  uint64_t bytes = 0;   // of a pwrite64 or a fallocate
};

struct TracedRun {
  CommandResult result;
  std::vector<TracedCall> calls;  // in the order they were made
};
TracedRun TraceWritesAndFlushes(const std::vector<std::string>& argv);
// The same, with the reads (pread64) among them: what a run read back and when.
TracedRun TraceReadsWritesAndFlushes(const std::vector<std::string>& argv);
// The same, with the holes punched into the image (fallocate).
TracedRun TraceWritesFlushesAndDiscards(const std::vector<std::string>& argv);
size_t CountCalls(const std::vector<TracedCall>& calls, const std::string& name);

enum class Fault { Kill, Eio, Delay, Sigterm, Eintr, Sigint };
const char* FaultName(Fault fault);

struct Injection {
  std::string syscall;
  Fault fault;
  size_t when;               // the K-th call, from 1
  unsigned delayMicros = 0;  // for Fault::Delay, before the call is made
  std::string traceFile;     // where strace writes its record; /dev/null when empty
  size_t every = 0;          // then every so many calls after the K-th, when not 0
};
// argv run by strace with the injection.
std::vector<std::string> UnderStrace(const std::vector<std::string>& argv, const Injection& injection);

}  // namespace quillet::test
