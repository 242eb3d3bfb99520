#pragma once

#include <optional>
#include <string>
#include <utility>

// The one way a step says why not.
//
// A step that can refuse or fail returns a Result: its value (none for
// Result<>), or a Failure whose `reason` says why not, in the words the
// step's contract gives (the system's own text, or a whole line for the
// operator). A failure is an answer like any other, never an exception:
// every caller looks at ok() before it goes on. Exceptions are left for
// what no caller handles and ends the run (out of memory, a console that
// can no longer be written).

struct Failure {
  std::string reason;
};

inline Failure Fail(std::string reason) { return Failure{std::move(reason)}; }

template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  Result(Failure failure) : reason_(std::move(failure.reason)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  // Why not; empty when ok().
  const std::string& reason() const { return reason_; }

  // The value; only when ok() (otherwise std::bad_optional_access, which
  // ends the run as the program fault it is).
  T& value() & { return value_.value(); }
  const T& value() const& { return value_.value(); }
  T&& value() && { return std::move(value_).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::optional<T> value_;
  std::string reason_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;      // done
  Result(Failure failure)  // NOLINT: a failure converts to any result
      : failed_(true), reason_(std::move(failure.reason)) {}

  bool ok() const { return !failed_; }
  // Why not; empty when ok().
  const std::string& reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};
