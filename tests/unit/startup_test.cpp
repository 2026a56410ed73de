// The start-up worker from a running (stand-in) GUI to a switched-on program, and every way
// it ends the process instead. Each start runs in a child process of its own (death tests),
// since a start leaves process-wide state behind and its failures end the process.

#include "app/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/io_processor.hpp"
#include "platform/fake/tray_fake.hpp"
#include "startup_test_support.hpp"
#include "store/database.hpp"

namespace quorbelin {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::ExitedWithCode;
using testing::FakeGui;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kDialog =
    "GUI task: message error: Something is not going correctly; please try again.";

class StartupWorker : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // In the child: the folder, debug lines on standard error (where the death test reads),
  // the stand-in GUI, then the arrangement of the case.
  void arrange(bool with_data_map, const std::function<void()>& more = {},
               const std::string& part = "start") {
    testing::prepare_program_folder(folder_ / part, with_data_map);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    debug_output = true;
    FakeGui::get();
    if (more) more();
  }

  // Leaves a table of the store that the program cannot read.
  static void break_table(const char* create) {
    auto db = open_database("db/application.v2.4.db");
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(execute_sql(db->get(), create).ok());
  }

  // Runs the worker in the child; a worker that returns ends the child with exit code 0.
  static void start(bool autostart) {
    Args args;
    args.autostart = autostart;
    startup_worker(args);
    std::fprintf(stderr, "worker returned; engine context_buffer %d\n",
                 engine_setting_enabled("context_buffer"));
    std::fflush(nullptr);
    std::_Exit(0);
  }

  testing::SharedScratchFolder scratch_{"QUORBELIN_STARTUP_TEST_FOLDER", "quorbelin-program"};
  const std::filesystem::path& folder_ = scratch_.path();
};

struct FailureCase {
  const char* name;
  bool with_data_map;
  std::function<void()> arrange;
  const char* text;   // what the worker logs after "Error happened: "
  bool splash_shown;  // the splash comes before the failing step
};

TEST_F(StartupWorker, EachFailureShowsTheDialogThenEndsWith255) {
  const FailureCase cases[] = {
      {"settings", true, [] { break_table("CREATE TABLE settings (x TEXT)"); },
       "Error at update software settings \\(Select row error: code 1: no such column: name\\)",
       false},
      // A crafted database: rows that never come, each computing a blob of megabytes.
      {"endless settings view", true,
       [] {
         break_table(
             "CREATE VIEW settings AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
             "FROM r) SELECT 'a' AS name, 'b' AS label, 1 AS active FROM r WHERE "
             "length(randomblob(4000000)) < 0");
       },
       "Error at update software settings \\(Select row error: code 18: string or blob too "
       "big\\)",
       false},
      {"data map", false, {}, "Error loading data map: ", true},
      {"tray", true, [] { platform::fake::set_tray_creation_fails(true); },
       "Failed to open tray icon", true},
      {"selected apps", true, [] { break_table("CREATE TABLE softwares_list (x TEXT)"); },
       "Error at update working window list \\(Select row error: code 1: no such column: "
       "name\\)",
       true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string order = std::string("Error happened: ") + c.text + "(.|\n)*" + kDialog;
    if (c.splash_shown) order = "GUI task: splash(.|\n)*" + order;
    ::testing::Matcher<const std::string&> splash =
        c.splash_shown ? ::testing::Matcher<const std::string&>(::testing::_)
                       : Not(HasSubstr("GUI task: splash"));
    EXPECT_EXIT(
        {
          arrange(c.with_data_map, c.arrange, c.name);
          start(false);
        },
        ExitedWithCode(255),
        AllOf(ContainsRegex(order), Not(HasSubstr("worker returned")),
              Not(HasSubstr("GUI task: hide")), Not(HasSubstr("Started")), splash));
  }
}

// In the child, any window ends the process with 3 and a tray icon could not be made, which
// would end it with 255 and its error line: exit code 0 alone shows that neither was reached.
TEST_F(StartupWorker, AutostartWithTheSettingOffEndsWithZeroBeforeAnyWindowOrTray) {
  EXPECT_EXIT(
      {
        arrange(true, [] {
          break_table("CREATE TABLE settings (name TEXT,label TEXT,active BOOLEAN)");
          auto db = open_database("db/application.v2.4.db");
          (void)execute_sql(db->get(), "INSERT INTO settings VALUES ('auto_start_up','a',0)");
          platform::fake::set_tray_creation_fails(true);
        });
        FakeGui::get().exit_on_any_task(3);
        Args args;
        args.autostart = true;
        startup_worker(args);
        std::_Exit(4);
      },
      ExitedWithCode(0),
      AllOf(HasSubstr("Autostart disabled"), Not(HasSubstr("GUI task")),
            Not(HasSubstr("Failed to open tray icon")),
            Not(HasSubstr("Process state change request"))));
}

TEST_F(StartupWorker, AutostartWithoutTheSettingRowStartsNormally) {
  EXPECT_EXIT(
      {
        arrange(true, [] {
          break_table("CREATE TABLE settings (name TEXT,label TEXT,active BOOLEAN)");
          auto db = open_database("db/application.v2.4.db");
          (void)execute_sql(db->get(),
                            "INSERT INTO settings VALUES ('user_space_rejoin_action','u',1)");
        });
        start(true);
      },
      ExitedWithCode(0),
      AllOf(ContainsRegex("GUI task: splash(.|\n)*Started(.|\n)*Quorbelin Activated(.|\n)*"
                          "GUI task: hide(.|\n)*worker returned"),
            Not(HasSubstr("Autostart disabled"))));
}

TEST_F(StartupWorker, SettingOffWithoutAutostartStartsNormally) {
  EXPECT_EXIT(
      {
        arrange(true, [] {
          break_table("CREATE TABLE settings (name TEXT,label TEXT,active BOOLEAN)");
          auto db = open_database("db/application.v2.4.db");
          (void)execute_sql(db->get(), "INSERT INTO settings VALUES ('auto_start_up','a',0)");
          (void)execute_sql(db->get(), "INSERT INTO settings VALUES ('context_buffer','c',1)");
        });
        start(false);
      },
      // The typing engine reads the settings the worker loaded.
      ExitedWithCode(0),
      AllOf(HasSubstr("Quorbelin Activated"), HasSubstr("engine context_buffer 1")));
}

// At log-in the desktop's tray can come up well after the autostart programs: an autostart
// start waits for it, where a start from the menu names the missing tray in its debug line.
TEST_F(StartupWorker, AnAutostartStartWaitsLongerForALateTray) {
  struct Case {
    bool autostart;
    int exit_code;
    const char* log;
  };
  const Case cases[] = {
      {false, 255,
       "Error happened: Failed to open tray icon \\(tray initialization error: tray icon build "
       "failed: no system tray found within 5 seconds\\)"},
      {true, 0, "Quorbelin Activated(.|\n)*worker returned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.autostart ? "autostart" : "from the menu");
    EXPECT_EXIT(
        {
          arrange(true, [] { platform::fake::set_tray_comes_after(std::chrono::seconds(20)); });
          start(c.autostart);
        },
        ExitedWithCode(c.exit_code), ContainsRegex(c.log));
  }
}

}  // namespace
}  // namespace quorbelin
