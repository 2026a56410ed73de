#pragma once
// The text a shell command prints, for tests that read the desktop with its own tools.

#include <cstdio>
#include <string>

namespace quorbelin::testing {

/// Output of a shell command, trailing line break removed.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace quorbelin::testing
