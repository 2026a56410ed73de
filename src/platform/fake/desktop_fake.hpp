#pragma once
// Test control of the fake desktop facilities: what the program asked to open or raise.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorbelin::platform::fake {

/// Every address passed to open_web_address, in call order.
std::vector<std::string> opened_web_addresses();

/// Every native window passed to bring_window_to_front, in call order.
std::vector<std::uint64_t> raised_windows();

/// Makes the following open_web_address calls fail with this text (none: succeed).
void set_web_open_failure(std::optional<std::string> text);

/// Forgets the recorded calls and the scripted failure.
void reset_desktop();

}  // namespace quorbelin::platform::fake
