#pragma once
// How the core reports a failure: what kind of failure it is, the message
// the user is to see (one of the texts in res/messages.h), the system's
// error text and lines that follow it. Every operation that can fail returns
// a Status or a Result; callers tell failures apart by their code and decide
// how to show them.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillet {

// What callers need to tell apart; the message says the rest to the user.
enum class FailureCode {
  OpenFailed,    // a drive, or a path to be locked, did not open
  ReadFailed,    // a read of the drive, a query of its size or a positioning for a read failed
  WriteFailed,   // a write, a positioning for one or a flush failed
  VerifyFailed,  // what was read back differs from what was written
  DataChanged,   // a later place of a move's data no longer holds what its source held at the start
  TableInvalid,  // sector 0 or a GPT fails its checks
  Unsupported,   // a sector size the tool does not handle
  DriveChanged,  // the drive is no longer as it was loaded
  InUse,         // a partition is in use, or another writer holds the drive
  UseUnknown,    // whether the drive is in use cannot be told
  LockFailed,    // a name of the drive did not open to be locked
  Refused,       // the request cannot be carried out as asked
  BackupFile,    // the table's backup file could not be written, read or understood
};

struct Failure {
  FailureCode code = FailureCode::Refused;
  const char* message = nullptr;  // a text of res/messages.h; "%s" stands for `systemText`
  std::string systemText;
  std::string moreLines;  // follows the message, a line each

  // A failure the message says all of.
  static Failure Plain(FailureCode code, const char* message) { return {code, message, {}, {}}; }
  // One with the system's text (or what stands for it in the message).
  static Failure Because(FailureCode code, const char* message, std::string systemText) {
    return {code, message, std::move(systemText), {}};
  }
  // One about the file at `path`, with the system's text for `error`.
  static Failure About(FailureCode code, const char* message, std::string path, int error);
  // The same failure with `lines` after it.
  [[nodiscard]] Failure WithLines(std::string lines) const {
    Failure more = *this;
    more.moreLines = std::move(lines);
    return more;
  }

  // The text as shown to the user.
  std::string Text() const;
  // The same with the system's text on a line of its own behind the first
  // line, when the message has no place for it: what every front end shows.
  std::string TextWithReason() const;
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure)) {}
  static Status Fail(FailureCode code, const char* message, std::string systemText = {}) {
    return Status(Failure::Because(code, message, std::move(systemText)));
  }

  bool ok() const { return !failure_; }
  explicit operator bool() const { return ok(); }
  const Failure& failure() const { return *failure_; }
  Failure& failure() { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Failure failure) : v_(std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const Failure& failure() const { return std::get<1>(v_); }
  Failure& failure() { return std::get<1>(v_); }

 private:
  std::variant<T, Failure> v_;
};

// Marks a result that is dropped on purpose, so that the reader sees it.
template <class T>
void Ignore(T&&) {}

}  // namespace quillet
