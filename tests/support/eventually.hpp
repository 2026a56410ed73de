#pragma once
// Waiting in tests for what another thread brings about.

#include <chrono>
#include <functional>
#include <thread>

namespace quorbelin::testing {

/// Polls `condition` every millisecond until it holds; false after the timeout.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quorbelin::testing
