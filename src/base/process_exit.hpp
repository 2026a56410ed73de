#pragma once

#include <cstdio>
#include <cstdlib>

namespace quorbelin {

/// Ends the whole process at once from any thread with this exit code. Nothing is shut down
/// first: other threads may still use process-wide objects, which the destructors of a normal
/// exit would pull from under them. Printed lines are flushed so that none is lost.
[[noreturn]] inline void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace quorbelin
