#include "app/args.hpp"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace quorbelin {

namespace {

constexpr const char* kDescription = "Simple program to greet a person";
constexpr const char* kVersionText = "quorbelin 2.3.2";

// The parser refuses a second option with the short form "-d", and it would never reach
// `dev` anyway (the first option with a short form wins), so `dev` is declared long only and
// the help shows the shared short form in front of it.
struct SharedShortFormFormatter : CLI::Formatter {
  std::string make_option_name(const CLI::Option* option, bool is_positional) const override {
    std::string name = CLI::Formatter::make_option_name(option, is_positional);
    return option->get_name() == "--dev" ? "-d," + name : name;
  }
};

// The value names of the definition (DEBUG, LOCAL, AUTOSTART, DEV) are not given to the parser:
// it would print them after the flags, which take no value.
CLI::Option* add_switch(CLI::App& app, const char* names, const char* help) {
  return app.add_flag(names)
      ->description(help)
      ->group("Args")

      ->disable_flag_override();
}

// The parser's message, then the usage line and the pointer to the help.
std::string failure_text(const CLI::App* app, const CLI::Error& error) {
  return std::string(error.what()) + "\n\n" + CLI::Formatter().make_usage(app, app->get_name()) +
         "\nFor more information, try '--help'.\n";
}

bool given(const CLI::App& app, const char* name) {
  return app.count(name) > 0;
}

}  // namespace

std::unique_ptr<CLI::App> build_command() {
  auto app = std::make_unique<CLI::App>(kDescription, "quorbelin");
  app->formatter(std::make_shared<SharedShortFormFormatter>());
  app->set_help_flag();  // re-added after the four options, so the help lists it after them
  add_switch(*app, "-d,--debug", "If the debug option is enabled");
  add_switch(*app, "-l,--local", "if the local server enabled");
  add_switch(*app, "-a,--autostart", "If the software is opening from startup");
  add_switch(*app, "--dev", "If the software in production mode");
  app->set_help_flag("-h,--help", "Print help information");
  app->set_version_flag("-V,--version", kVersionText, "Print version information");
  app->failure_message(failure_text);
  return app;
}

ArgsOutcome parse_command_line(const std::vector<std::string>& arguments) {
  std::unique_ptr<CLI::App> app = build_command();
  if (!arguments.empty()) app->name(std::filesystem::path(arguments.front()).filename().string());
  // The parser takes the arguments last first.
  std::vector<std::string> rest(arguments.rbegin(), arguments.rend());
  if (!rest.empty()) rest.pop_back();
  try {
    app->parse(rest);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out, err;
    int code = app->exit(error, out, err);
    return ArgsExit{code == 0 ? 0 : 2, out.str(), err.str()};
  }
  return Args{given(*app, "--debug"), given(*app, "--local"), given(*app, "--autostart"),
              given(*app, "--dev")};
}

Args parse_args(int argc, char** argv) {
  ArgsOutcome outcome = parse_command_line(std::vector<std::string>(argv, argv + argc));
  if (auto* args = std::get_if<Args>(&outcome)) return *args;
  const ArgsExit& end = std::get<ArgsExit>(outcome);
  std::fputs(end.out.c_str(), stdout);
  std::fputs(end.err.c_str(), stderr);
  std::fflush(stdout);
  std::exit(end.exit_code);
}

std::string args_debug_text(const Args& args) {
  auto text = [](bool value) { return value ? "true" : "false"; };
  return std::string("Args { debug: ") + text(args.debug) + ", local: " + text(args.local) +
         ", autostart: " + text(args.autostart) + ", dev: " + text(args.dev) + " }";
}

}  // namespace quorbelin
