#pragma once

#include <string>

namespace quorbelin {

/// Writes the text and a line break to standard output while `debug_output` is set.
void debug_log(const std::string& text);

}  // namespace quorbelin
