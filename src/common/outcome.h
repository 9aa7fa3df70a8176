#pragma once
// How the core reports a failure: the message the user is to see (one of
// the texts in res/messages.h), the system's error text where that message
// has a place for it, and lines that follow it. Every operation that can
// fail returns a Status or a Result; callers decide how to show it.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillet {

struct Failure {
  const char* message = nullptr;  // a text of res/messages.h; "%s" stands for `systemText`
  std::string systemText;
  std::string moreLines;  // follows the message, a line each

  // The text as shown to the user.
  std::string Text() const;
  // The same with the system's text on a line of its own behind the first
  // line, when the message has no place for it: what every front end shows.
  std::string TextWithReason() const;
  // By content: the same text may stand at different addresses in different
  // translation units (sanitizer builds keep every literal apart).
  bool Is(const char* text) const;
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure)) {}
  static Status Fail(const char* message, std::string systemText = {}) {
    return Status(Failure{message, std::move(systemText), {}});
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

 private:
  std::variant<T, Failure> v_;
};

// Marks a result that is dropped on purpose, so that the reader sees it.
template <class T>
void Ignore(T&&) {}

}  // namespace quillet
