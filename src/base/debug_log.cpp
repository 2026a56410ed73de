#include "base/debug_log.hpp"

#include <cstdio>
#include <mutex>

#include "base/flags.hpp"

namespace quorbelin {

void debug_log(const std::string& text) {
  if (!debug_output.load()) return;
  // One line at a time, so lines from several threads never interleave.
  static std::mutex print_lock;
  std::lock_guard guard(print_lock);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace quorbelin
