#pragma once
// A real terminal application for the X11 tests: xterm running cat into a file, in a
// folder of its own; the folder goes, and xterm with it, when the value goes out of scope.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/x11/x11_display.hpp"

namespace quorbelin::test_support {

inline void run_command(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

/// xterm running cat into a file.
struct CatInXterm {
  std::filesystem::path folder;
  std::string pid;

  CatInXterm() {
    char folder_template[] = "/tmp/x11-burst-XXXXXX";
    if (mkdtemp(folder_template)) folder = folder_template;
  }
  ~CatInXterm() {
    if (!pid.empty()) std::system(("kill " + pid + " 2>/dev/null").c_str());
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  std::string file() const { return (folder / "xterm.txt").string(); }

  // Starts it and waits until it has the keyboard focus.
  void start() {
    ASSERT_FALSE(folder.empty());
    const std::string title = "x11-burst-xterm-" + std::to_string(getpid());
    const std::string pid_file = (folder / "pid").string();
    run_command("xterm -title " + title + " -e sh -c \"cat >'" + file() + "'\" & echo $! >" +
                pid_file);
    std::ifstream(pid_file) >> pid;
    run_command("for i in $(seq 150); do xdotool search --name '^" + title +
                "$' && break; sleep 0.1; done >/dev/null");
    std::string id;
    run_command("xdotool search --name '^" + title + "$' | head -1 >'" + (folder / "id").string() +
                "'");
    std::ifstream(folder / "id") >> id;
    // Keys typed before the window manager has handed xterm the focus go elsewhere.
    for (int attempt = 0; attempt < 100 && !has_focus(std::stoul(id)); ++attempt)
      run_command("xdotool windowactivate " + id + " >/dev/null 2>&1; sleep 0.1");
    ASSERT_TRUE(has_focus(std::stoul(id)));
  }

  // Whether the keyboard focus is on `window` or inside it.
  static bool has_focus(unsigned long window) {
    platform::x11::DisplayPtr display = platform::x11::open_display();
    Window focus = 0, root = 0, parent = 0, *children = nullptr;
    int revert = 0;
    unsigned count = 0;
    XGetInputFocus(display.get(), &focus, &revert);
    while (focus != 0 && focus != PointerRoot && focus != window) {
      if (!XQueryTree(display.get(), focus, &root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      if (parent == root) break;
      focus = parent;
    }
    return focus == window;
  }

  // Waits until cat has ended (after Ctrl+D) and returns what it wrote.
  std::string text() {
    run_command("for i in $(seq 150); do kill -0 " + pid +
                " 2>/dev/null || break; sleep 0.1; done");
    std::ifstream in(file());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace quorbelin::test_support
