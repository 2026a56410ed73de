#pragma once
// An environment variable that a test changes and gets back as it was when the test ends.

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quorbelin::testing {

class ScopedVariable {
 public:
  /// Saves the variable, to be restored when this ends.
  explicit ScopedVariable(const char* name) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
  }
  /// Saves the variable, then sets it to the value (none clears it).
  ScopedVariable(const char* name, const std::optional<std::string>& value) : ScopedVariable(name) {
    set(value);
  }
  ~ScopedVariable() { set(saved_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::optional<std::string>& value) const {
    if (value)
      setenv(name_, value->c_str(), 1);
    else
      unsetenv(name_);
  }

  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace quorbelin::testing
