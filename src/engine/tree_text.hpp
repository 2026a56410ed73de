#pragma once
// An expansion of the shorthand tree, or none, held in one allocation of exactly its size:
// its length, then its bytes. A text object with a buffer of its own would cost a second
// allocation per expansion and, for 100,000 shorthands, some 5 MB more to build at start-up.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace quorbelin {

class TreeText {
 public:
  TreeText() = default;
  explicit TreeText(std::string_view text) : bytes_(new char[kLengthBytes + text.size()]) {
    const std::size_t length = text.size();
    std::memcpy(bytes_.get(), &length, kLengthBytes);
    std::memcpy(bytes_.get() + kLengthBytes, text.data(), length);
  }

  /// Whether there is a text.
  explicit operator bool() const { return bytes_ != nullptr; }

  /// The text; only when there is one.
  std::string_view operator*() const {
    std::size_t length = 0;
    std::memcpy(&length, bytes_.get(), kLengthBytes);
    return {bytes_.get() + kLengthBytes, length};
  }

  /// The bytes allocated for it.
  std::size_t allocated_bytes() const { return bytes_ ? kLengthBytes + (**this).size() : 0; }

  void reset() { bytes_.reset(); }

 private:
  static constexpr std::size_t kLengthBytes = sizeof(std::size_t);
  std::unique_ptr<char[]> bytes_;
};

}  // namespace quorbelin
