// clang-format off
#include "add_application_harness.hpp"  // first: the toolkit's X11 macros would break gtest
// clang-format on
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>
#include <sys/stat.h>

#include <fstream>

#include "pixels.hpp"
#include "ui/panel.hpp"

namespace quorbelin {
namespace {

void write_file(const std::filesystem::path& path, const std::string& text, bool executable) {
  std::ofstream(path, std::ios::binary) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

// A shell link with only a LinkInfo block that holds the local base path.
std::string shell_link_to(const std::string& target) {
  std::string link(0x4C, '\0');
  auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) link[at + i] = static_cast<char>(value >> (8 * i));
  };
  put(0, 0x4C);
  const unsigned char clsid[] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  for (int i = 0; i < 16; ++i) link[4 + i] = static_cast<char>(clsid[i]);
  put(20, 0x2);  // HasLinkInfo
  std::string info(0x1C, '\0');
  info += target + '\0';
  auto put_info = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) info[at + i] = static_cast<char>(value >> (8 * i));
  };
  put_info(0, static_cast<std::uint32_t>(info.size()));
  put_info(4, 0x1C);
  put_info(8, 0x1);
  put_info(16, 0x1C);
  return link + info;
}

class AddApplicationPanelTest : public testing::AddApplicationTest {
 protected:
  // A drag from another application arrives with the pointer, which left the window before.
  void drag_in() {
    Fl::belowmouse(nullptr);
    testing::point_at(window(), 150, 470);
  }
  // A file drag that enters the drop area, moves, and is released with the given text.
  void drop(const std::string& text) {
    drag_in();
    Fl::handle(FL_DND_ENTER, window());
    Fl::handle(FL_DND_DRAG, window());
    Fl::handle(FL_DND_RELEASE, window());
    ASSERT_EQ(Fl::belowmouse(), drop_target());
    paste(text);
  }
  int paste(const std::string& text) {
    std::string copy = text;
    Fl::e_text = copy.data();
    Fl::e_length = static_cast<int>(copy.size());
    return drop_target()->handle(FL_PASTE);
  }
  std::size_t app_rows() {
    auto* scroll = main_window_state().apps_scroll;
    for (int i = 0; i < scroll->children(); ++i) {
      if (auto* pack = dynamic_cast<Fl_Pack*>(scroll->child(i))) return pack->children();
    }
    return 0;
  }
};

TEST_F(AddApplicationPanelTest, DroppingAnExecutableAddsItAndShowsTheOutcomeForTwoSeconds) {
  EXPECT_STREQ(window()->label(), "Quorbelin V2.3.2.0 Patent Pending | Add Application");
  EXPECT_FALSE(drop_status()->visible());
  testing::screenshot("main-window-add-application");
  const auto program = folder() / "notepad.exe";
  write_file(program, "#!/bin/sh\n", true);
  drop(program.string());
  const auto shown = std::chrono::steady_clock::now();
  EXPECT_TRUE(drop_status()->visible());
  EXPECT_STREQ(drop_status()->label(), "Application added successfully");
  EXPECT_EQ(drop_status()->labelcolor(), FL_DARK_GREEN);
  EXPECT_EQ(app_rows(), 16u);
  EXPECT_TRUE(working_window_list_contains("notepad.exe"));
  testing::screenshot("main-window-add-application-added");
  EXPECT_TRUE(testing::pump_until([&] { return !drop_status()->visible(); }, 5));
  EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(1800));

  drop("file://" + program.string() + "\r\n");
  EXPECT_STREQ(drop_status()->label(), "Error: App 'notepad.exe' already exists in the list.");
  EXPECT_EQ(drop_status()->labelcolor(), FL_RED);
  EXPECT_EQ(app_rows(), 16u);
}

TEST_F(AddApplicationPanelTest, ALongErrorIsWrappedInsideThePanel) {
  const auto program = folder() / "an application with a name that is rather long to read.bin";
  write_file(program, "#!/bin/sh\n", true);
  drop(program.string());
  drop(program.string());  // its duplicate error is far wider than the window
  ASSERT_STREQ(
      drop_status()->label(),
      ("Error: App '" + program.filename().string() + "' already exists in the list.").c_str());
  // The red text as drawn: on lines of its own within the outcome line's box, nowhere near
  // the window's edges.
  const auto red = testing::ink_where(testing::picture_of(window()), [](const unsigned char* p) {
    return p[0] > 150 && p[0] - std::max(p[1], p[2]) > 80;
  });
  const Fl_Box* status = drop_status();
  ASSERT_FALSE(red.empty());
  EXPECT_GE(red.left, status->x());
  EXPECT_LT(red.right, status->x() + status->w());
  EXPECT_GE(red.top, status->y());
  EXPECT_LT(red.bottom, status->y() + status->h());
  EXPECT_GT(red.height(), 2 * status->labelsize());  // more than one line
  testing::screenshot("main-window-add-application-error");
}

TEST_F(AddApplicationPanelTest, ShortcutsAndLaunchersAddTheirProgram) {
  const auto program = folder() / "editor";
  write_file(program, "#!/bin/sh\n", true);
  write_file(folder() / "Editor.lnk", shell_link_to(program.string()), false);
  drop((folder() / "Editor.lnk").string());
  EXPECT_STREQ(drop_status()->label(), "Application added successfully");

  write_file(
      folder() / "term.desktop",
      "[Desktop Entry]\nName=Term\nExec=\"" + (folder() / "term-app").string() + "\" --new %U\n",
      false);
  write_file(folder() / "term-app", "#!/bin/sh\n", true);
  drop((folder() / "term.desktop").string());
  EXPECT_STREQ(drop_status()->label(), "Application added successfully");
  auto rows = load_softwares_list();
  std::vector<std::string> names;
  for (const auto& sql : *rows) names.push_back(parse_list_row(sql)->name);
  EXPECT_NE(std::find(names.begin(), names.end(), "editor"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "term-app"), names.end());
}

TEST_F(AddApplicationPanelTest, AnythingElseIsAnUnsupportedFile) {
  const auto program = folder() / "tool";
  write_file(program, "#!/bin/sh\n", true);
  write_file(folder() / "notes.txt", "text", false);
  write_file(folder() / "broken.lnk", "not a link", false);
  write_file(folder() / "doc.lnk", shell_link_to((folder() / "notes.txt").string()), false);
  const std::string cases[] = {
      folder().string(),                           // a folder
      (folder() / "notes.txt").string(),           // a document
      (folder() / "broken.lnk").string(),          // a damaged shortcut
      (folder() / "doc.lnk").string(),             // a shortcut to a document
      program.string() + "\n" + program.string(),  // several files
      (folder() / "bad\xff.exe").string(),         // not valid text
      (folder() / "missing").string(),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    drop(text);
    EXPECT_STREQ(drop_status()->label(), "Unsupported file");
    EXPECT_EQ(drop_status()->labelcolor(), FL_RED);
  }
  EXPECT_EQ(app_rows(), 15u);
}

TEST_F(AddApplicationPanelTest, OnlyAPasteThatEndsADragOntoThePanelCounts) {
  const auto program = folder() / "tool";
  write_file(program, "#!/bin/sh\n", true);
  EXPECT_EQ(paste(program.string()), 0);  // no drag before it
  EXPECT_FALSE(drop_status()->visible());
  drag_in();
  Fl::handle(FL_DND_ENTER, window());
  Fl::handle(FL_DND_LEAVE, window());
  EXPECT_EQ(paste(program.string()), 0);  // the drag left
  EXPECT_EQ(app_rows(), 15u);
  drop(program.string());  // the next drop is taken normally
  EXPECT_STREQ(drop_status()->label(), "Application added successfully");
}

TEST_F(AddApplicationPanelTest, EnterGoesBackToTheList) {
  testing::press_key(window(), FL_Enter, "\r");
  EXPECT_TRUE(main_window_state().apps_panel->visible());
  EXPECT_STREQ(window()->label(), "Quorbelin V2.3.2.0 Patent Pending | Apps");
}

}  // namespace
}  // namespace quorbelin
