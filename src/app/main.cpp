// Process start: command line, console, base directory, instance lock, runtime files,
// toolkit, start-up worker, and then the GUI loop on this thread for the rest of the
// process's life.

#include <cstdio>
#include <thread>
#include <variant>

#include "app/args.hpp"
#include "app/autostart_entry.hpp"
#include "app/gui_loop.hpp"
#include "app/process_start.hpp"
#include "app/runtime_files.hpp"
#include "app/startup.hpp"
#include "base/debug_log.hpp"
#include "base/flags.hpp"
#include "platform/input.hpp"
#include "platform/process.hpp"
#include "ui/splash_screen.hpp"

int main(int argc, char** argv) {
  using namespace quorbelin;
  // The key watch is this executable started again: it takes none of the program's steps.
  platform::run_key_watch_if_asked(argc, argv);
  Args args = parse_args(argc, argv);
  debug_output = args.debug;
  platform::apply_console_rule(debug_output);
  debug_log("args: " + args_debug_text(args));
  use_app_data_dir = !args.dev;
  // Held, never released, until the process ends.
  auto instance = claim_instance(args);
  if (auto* refused = std::get_if<StartError>(&instance)) {
    std::fprintf(stderr, "%s\n", start_error_line(*refused).c_str());
    return 1;
  }
  // Only in the copy that holds the lock: a copy refused here must not let go of the keys
  // that the running one is typing.
  platform::guard_synthetic_keys();
  use_runtime_files(args);
  if (!args.dev) offer_autostart_entry();
  if (!start_gui_toolkit()) {
    std::fprintf(stderr, "Error: the GUI toolkit has no thread support.\n");
    return 1;
  }
  install_loading_window();
  gui_ready = true;
  std::thread(startup_worker, args).detach();
  run_gui_loop();
}
