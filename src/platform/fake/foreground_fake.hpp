#pragma once
// Control of the in-memory foreground window: tests say which process is in front.

#include <cstddef>

#include "platform/foreground.hpp"

namespace quorbelin::platform::fake {

/// Sets what `foreground_process` reports from now on.
void set_foreground_process(ForegroundProcess process);

/// How many times `foreground_process` has been asked.
std::size_t foreground_queries();

}  // namespace quorbelin::platform::fake
