/*
 * Checks the command-line parser. It turns argv into either an Args record of four booleans or an
 * ArgsExit holding an exit code and the text for stdout and stderr. Accepted flags may be
 * repeated, bundled or given in any order. Anything else ends with code 2 and the usage text on
 * stderr, while --help and --version end with code 0 and their text on stdout. The help text and
 * the Args debug form are checked for their wording and option order.
 */
#include "app/args.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <variant>

namespace quorbelin {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// The parser expects argv[0] first, so each case gets a program path prepended. Its file name,
// quorbelin, is what the usage line shows.
ArgsOutcome parse(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "/usr/local/bin/quorbelin");
  return parse_command_line(rest);
}

struct AcceptedCase {
  std::vector<std::string> arguments;
  Args expected;
};

TEST(ParseCommandLine, AcceptsTheFlagsInAnyCombination) {
  const AcceptedCase cases[] = {
      {{}, Args{}},
      {{"-d"}, Args{.debug = true}},
      {{"--debug"}, Args{.debug = true}},
      {{"--dev"}, Args{.dev = true}},
      {{"-d", "--dev"}, Args{.debug = true, .dev = true}},
      {{"-l"}, Args{.local = true}},
      {{"--local"}, Args{.local = true}},
      {{"-a"}, Args{.autostart = true}},
      {{"--autostart", "--local"}, Args{.local = true, .autostart = true}},
      {{"-dla"}, Args{.debug = true, .local = true, .autostart = true}},
      {{"--dev", "-d", "-d"}, Args{.debug = true, .dev = true}},
  };
  for (const AcceptedCase& c : cases) {
    ArgsOutcome outcome = parse(c.arguments);
    ASSERT_TRUE(std::holds_alternative<Args>(outcome)) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(std::get<Args>(outcome), c.expected) << ::testing::PrintToString(c.arguments);
  }
}

TEST(ParseCommandLine, RejectsAnythingElseWithExitCodeTwoOnStandardError) {
  const std::vector<std::string> rejected[] = {
      {"--other"}, {"extra"}, {"-x"}, {"--debug=false"}, {"--dev=1"}, {"-d", "value"}, {"-dx"}};
  for (const auto& arguments : rejected) {
    ArgsOutcome outcome = parse(arguments);
    ASSERT_TRUE(std::holds_alternative<ArgsExit>(outcome)) << ::testing::PrintToString(arguments);
    const ArgsExit& end = std::get<ArgsExit>(outcome);
    EXPECT_EQ(end.exit_code, 2);
    EXPECT_THAT(end.out, IsEmpty());
    EXPECT_THAT(end.err, HasSubstr("Usage: quorbelin [OPTIONS]"));
    EXPECT_THAT(end.err, HasSubstr("--help"));
  }
}

TEST(ParseCommandLine, VersionIsNameAndNumber) {
  for (const char* flag : {"-V", "--version"}) {
    ArgsOutcome outcome = parse({flag});
    ASSERT_TRUE(std::holds_alternative<ArgsExit>(outcome));
    EXPECT_EQ(std::get<ArgsExit>(outcome).exit_code, 0);
    // The output is fixed name, space, number and newline. No program path appears in it.
    EXPECT_EQ(std::get<ArgsExit>(outcome).out, "quorbelin 2.3.2\n");
    EXPECT_THAT(std::get<ArgsExit>(outcome).err, IsEmpty());
  }
}

TEST(ParseCommandLine, HelpListsTheSharedShortFormForDebugAndDev) {
  ArgsOutcome outcome = parse({"--help"});
  ASSERT_TRUE(std::holds_alternative<ArgsExit>(outcome));
  const ArgsExit& end = std::get<ArgsExit>(outcome);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_THAT(end.err, IsEmpty());
  const std::string& help = end.out;
  EXPECT_THAT(help, HasSubstr("Simple program to greet a person"));
  EXPECT_THAT(help, HasSubstr("Usage: quorbelin [OPTIONS]"));
  // The help lists -d against both --debug and --dev, while the accepted cases above map -d to
  // debug only.
  EXPECT_THAT(help, MatchesRegex("(.|\n)*-d, *--debug +If the debug option is enabled(.|\n)*"));
  EXPECT_THAT(help, MatchesRegex("(.|\n)*-d, *--dev +If the software in production mode(.|\n)*"));
  // The four options in their order, then the help and version flags.
  size_t debug = help.find("--debug"), local = help.find("--local"),
         autostart = help.find("--autostart"), dev = help.find("--dev"),
         help_flag = help.find("--help"), version = help.find("--version");
  // Each find takes the first occurrence, so this chain checks that each option first appears
  // after the one before it in the listing.
  EXPECT_LT(debug, local);
  EXPECT_LT(local, autostart);
  EXPECT_LT(autostart, dev);
  EXPECT_LT(dev, help_flag);
  EXPECT_LT(help_flag, version);
  // If --version were absent, npos would be the largest size_t and the comparison before it would
  // still pass, so presence is checked separately.
  EXPECT_NE(version, std::string::npos);
}

TEST(ParseCommandLine, UsageLineNamesTheProgramFileAsStarted) {
  // Only the file name of argv[0] is used. A Windows-style path with forward slashes drops its
  // folder and keeps the .exe extension.
  ArgsOutcome outcome = parse_command_line({"C:/tools/quorbelin.exe", "--help"});
  EXPECT_THAT(std::get<ArgsExit>(outcome).out, HasSubstr("Usage: quorbelin.exe [OPTIONS]"));
}

TEST(ArgsDebugText, ListsTheFourOptions) {
  // The text names all four fields in declaration order, debug, local, autostart then dev,
  // whichever ones were set.
  EXPECT_EQ(args_debug_text(Args{.debug = true}),
            "Args { debug: true, local: false, autostart: false, dev: false }");
  EXPECT_EQ(args_debug_text(Args{.local = true, .autostart = true, .dev = true}),
            "Args { debug: false, local: true, autostart: true, dev: true }");
}

}  // namespace
}  // namespace quorbelin
