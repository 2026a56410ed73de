#pragma once
// Errors as values: a fallible operation returns either its value or a readable error
// text, which the caller passes on with its own prefix or replaces.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quorbelin {

/// The error side of a `Result`: a human-readable text.
struct Error {
  std::string text;
};

/// Builds the error side of a `Result` from a text.
inline Error fail(std::string text) {
  return Error{std::move(text)};
}

/// Either a value of type T or an error text.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(state_).text; }

 private:
  std::variant<T, Error> state_;
};

/// Success without a value, or an error text.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.text)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return *error_; }

 private:
  std::optional<std::string> error_;
};

using Status = Result<void>;

}  // namespace quorbelin
