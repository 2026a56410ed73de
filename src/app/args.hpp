#pragma once
// The command line: four on/off options and nothing else.

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace CLI {
class App;
}

namespace quorbelin {

/// The parsed options, in their order; each is true when its option was given.
struct Args {
  bool debug = false;
  bool local = false;
  bool autostart = false;
  bool dev = false;
  bool operator==(const Args&) const = default;
};

/// How a command line ends the process instead of starting the program: help or version
/// (exit code 0, text for standard output) or a rejected command line (exit code 2, text for
/// standard error).
struct ArgsExit {
  int exit_code = 0;
  std::string out;
  std::string err;
};

/// The result of parsing: the options, or the end of the process with its output.
using ArgsOutcome = std::variant<Args, ArgsExit>;

/// The command-line definition: program "quorbelin", version "2.3.2", the four flags.
std::unique_ptr<CLI::App> build_command();

/// Parses an argument vector whose first entry names the program, without printing or exiting.
ArgsOutcome parse_command_line(const std::vector<std::string>& arguments);

/// Parses the process's arguments; prints help, version or the parser's error and ends the
/// process (0, 0, 2) when the command line asks for it.
Args parse_args(int argc, char** argv);

/// The debug form of the options: «Args { debug: true, local: false, autostart: false, dev: false
/// }».
std::string args_debug_text(const Args& args);

}  // namespace quorbelin
