// A drop onto the Add Application panel from another X client over the real XDND protocol,
// the way a file manager drops a file: a separate drag source offering text/uri-list, the
// pointer driven by xdotool, the toolkit's own XDND receiver, and the database file read back.
// clang-format off
#include "add_application_harness.hpp"  // first: the toolkit's X11 macros would break gtest
// clang-format on
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "command_output.hpp"
#include "ui/panel.hpp"

namespace quorbelin {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The drag source process; stopped when the test ends, whatever happened.
struct DragSource {
  pid_t pid = -1;
  std::filesystem::path log;

  DragSource(const std::string& uri_list, std::filesystem::path log_file) : log(log_file) {
    pid = ::fork();
    if (pid == 0) {
      std::freopen(log.c_str(), "w", stdout);
      ::execl(QUORBELIN_XDND_SOURCE, QUORBELIN_XDND_SOURCE, uri_list.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~DragSource() {
    if (pid <= 0) return;
    if (::waitpid(pid, nullptr, WNOHANG) == 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  bool said(const std::string& line) const {
    return read_text(log).find(line + "\n") != std::string::npos;
  }
  std::string window_id() const {
    const std::string text = read_text(log);
    const auto at = text.find("window ");
    if (at == std::string::npos) return {};
    return text.substr(at + 7, text.find('\n', at) - at - 7);
  }
};

class AddApplicationXdndTest : public testing::AddApplicationTest {
 protected:
  void SetUp() override {
    AddApplicationTest::SetUp();
    testing::pump_for(0.2);  // the window manager's placement settles
  }
  // Runs a shell command on a worker thread while the GUI loop keeps serving X events.
  int run_pumping(const std::string& command) {
    return testing::post([command] { return std::system(command.c_str()); }).get();
  }

  // Presses the button on the drag source, drags in steps onto the drop area at (x, y) in
  // window coordinates, waits until the panel says it takes the drop, and releases the
  // button there.
  void drag_file(const std::filesystem::path& file, int x = 150, int y = 470) {
    // File managers write the path as a URI, with spaces and the like percent-encoded.
    std::string uri = "file://";
    for (char c : file.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    // A log of its own per drag: an earlier source's lines must not be read as this one's.
    DragSource source(uri + "\r\n", folder() / (file.filename().string() + ".source.log"));
    ASSERT_TRUE(testing::pump_until([&] { return !source.window_id().empty(); }));
    const std::string id = source.window_id();
    // Away from the main window, so that the path from the source crosses open desktop.
    ASSERT_EQ(run_pumping("xdotool windowmove --sync " + id + " 1000 700"), 0);
    ASSERT_EQ(run_pumping("xdotool mousemove --window " + id + " 60 50 mousedown 1"), 0);
    const int from_x = 1060, from_y = 750;
    const int to_x = window()->x() + x, to_y = window()->y() + y;
    std::string moves = "xdotool";
    for (int step = 1; step <= 20; ++step) {
      moves += " mousemove " + std::to_string(from_x + (to_x - from_x) * step / 20) + " " +
               std::to_string(from_y + (to_y - from_y) * step / 20) + " sleep 0.03";
    }
    ASSERT_EQ(run_pumping(moves), 0);
    // The receiver's answer to the last position comes back asynchronously.
    // (The panel takes every file drag; what the file is decides only after the drop.)
    const bool accepts = testing::pump_until([&] { return source.said("target accepts"); });
    ASSERT_EQ(run_pumping("xdotool mouseup 1"), 0);
    EXPECT_TRUE(accepts) << read_text(source.log);
    EXPECT_TRUE(testing::pump_until([&] { return drop_status()->visible(); }))
        << read_text(source.log);
    // The receiver takes the file list in its own type, and the source ends once the
    // receiver has finished the drop.
    EXPECT_TRUE(testing::pump_until([&] { return source.said("accepted"); }))
        << read_text(source.log);
    EXPECT_TRUE(source.said("requested text/uri-list")) << read_text(source.log);
  }

  std::string stored_label(const std::string& name) {
    return testing::command_output(
        "sqlite3 " + (folder() / "db" / "application.v2.4.db").string() +
        " \"SELECT label || '|' || active FROM softwares_list WHERE name = '" + name + "'\"");
  }
};

TEST_F(AddApplicationXdndTest, AFileManagerDropOfAnExecutableAddsItAndADocumentIsRefused) {
  const auto program = folder() / "drop me.bin";
  std::ofstream(program) << "#!/bin/sh\n";
  ::chmod(program.c_str(), 0755);
  drag_file(program);
  EXPECT_STREQ(drop_status()->label(), "Application added successfully");
  EXPECT_EQ(stored_label("drop me.bin"), "drop me|1");
  testing::screenshot("add-application-xdnd-added");

  ASSERT_TRUE(testing::pump_until([&] { return !drop_status()->visible(); }, 5));
  const auto document = folder() / "notes.txt";
  std::ofstream(document) << "text";
  drag_file(document);
  EXPECT_STREQ(drop_status()->label(), "Unsupported file");
  EXPECT_EQ(drop_status()->labelcolor(), FL_RED);
  EXPECT_EQ(stored_label("notes.txt"), "");
  testing::screenshot("add-application-xdnd-refused");
}

TEST_F(AddApplicationXdndTest, ADropAnywhereOnTheDropAreaIsTaken) {
  struct Place {
    const char* name;
    int x, y;
  };
  // Over the widgets drawn on the drop area as well as beside them.
  const Place places[] = {
      {"icon", 400, 246},         {"heading", 400, 316},    {"instruction", 400, 366},
      {"outcome line", 400, 406}, {"zone corner", 90, 165}, {"card edge", 55, 500},
      {"Go To List", 400, 555},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    const std::string name = std::string("over ") + place.name;
    const auto program = folder() / (name + ".bin");
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    drop_status()->hide();  // the previous drop's outcome must not count for this one
    drag_file(program, place.x, place.y);
    EXPECT_STREQ(drop_status()->label(), "Application added successfully");
    EXPECT_EQ(stored_label(name + ".bin"), name + "|1");
  }
}

}  // namespace
}  // namespace quorbelin
