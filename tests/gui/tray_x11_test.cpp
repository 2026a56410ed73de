// The tray icon and notifications on a real X server: jwm hosts the icon in its tray and
// dunst shows the notifications. Both are started here unless the desktop has them already;
// the pointer is driven with xdotool and screenshots go to ./screens.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/tray_bar.hpp"
#include "app/tray_icons.hpp"
#include "platform/notification.hpp"

// Xlib defines None, Status and Bool as macros, so it comes after the headers that use the names.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

extern char** environ;

namespace quorbelin {
namespace {

using namespace std::chrono_literals;

// ---- processes ----

pid_t spawn(std::vector<std::string> args, int stdout_fd = -1) {
  // The argv pointers point into args' own strings, which live until posix_spawnp has returned;
  // execution needs the final nullptr.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output is redirected only when a descriptor is given; the child gets a duplicate of
  // it as fd 1.
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0]; on failure the pid is forced to -1, because its value
  // is not reliable then.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs a desktop tool to its end; a tool that hangs is stopped after 30 s.
int run(std::vector<std::string> args) {
  // With this prefix, timeout itself is the spawned program, and it runs the tool.
  args.insert(args.begin(), {"timeout", "30"});
  pid_t pid = spawn(std::move(args));
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // The result is -1 when spawning or waiting fails, or when the child did not exit normally;
  // otherwise it is the exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string output_of(std::vector<std::string> args) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  pid_t pid = spawn(std::move(args), ends[1]);
  // The parent must close its write end, or read would never see end-of-file after the child
  // exits.
  close(ends[1]);
  std::string text;
  char buffer[4096];
  // Appends exactly n bytes on each pass and stops at end-of-file or on a read error.
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(ends[0]);
  // Reaps the child so that it does not remain a zombie.
  if (pid > 0) waitpid(pid, nullptr, 0);
  return text;
}

void stop(pid_t pid) {
  // This skips Desktop fields still at -1; kill with -1 or 0 would signal every permitted process
  // or the whole process group.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // The process gets up to 250 × 20 ms = 5 s to exit after SIGTERM.
  for (int i = 0; i < 250 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(20ms);
  // If the process was already reaped, kill fails and there is no second wait.
  if (kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
}

// An X server of this test alone, for what must not disturb the shared desktop (no tray
// manager at all, or a tray manager that is stopped and started again). It becomes this
// process's DISPLAY, so the tray thread connects to it. The tray keeps its connection for the
// life of the process, so the server must outlive the process: it ends when the process does.
struct OwnServer {
  // Captured before the constructor runs; an unset DISPLAY is recorded as an empty string.
  std::string previous = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  OwnServer() {
    int ends[2];
    if (pipe(ends) != 0) return;
    if (fork() == 0) {
      // Linux sends the child SIGTERM when its parent dies, which ties the server's life to this
      // process.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = open("/dev/null", O_WRONLY);
      // fd 3 is the pipe's write end, matching -displayfd 3, so Xvfb writes its display number
      // there once it is ready; its output and error streams are discarded.
      dup2(ends[1], 3), dup2(null, 1), dup2(null, 2);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten",
            "tcp", static_cast<char*>(nullptr));
      // Reached only if exec fails; _exit skips the exit handlers inherited from the test process.
      _exit(127);
    }
    // Once the parent's write end is closed, the read below ends at once if Xvfb dies without
    // writing, or if fork failed.
    close(ends[1]);
    std::string number;
    char c;
    while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    // For example, "5" becomes ":5". If no number was read, DISPLAY stays as it was and the test
    // runs on the shared desktop.
    if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  // A DISPLAY that was unset before comes back set to an empty string.
  ~OwnServer() { setenv("DISPLAY", previous.c_str(), 1); }
};

template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is checked before the deadline, so a true condition returns at once and a last
  // check always happens once the time is up.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// ---- the X server as the user sees it ----

struct Screen {
  // Opens whatever DISPLAY holds at construction, so a Screen made after an OwnServer connects to
  // that private server; the display is null if no server answers.
  Display* display = XOpenDisplay(nullptr);
  ~Screen() {
    if (display) XCloseDisplay(display);
  }
  bool has_tray() {
    Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    // A tray manager exists exactly when some client owns the tray selection for screen 0.
    return XGetSelectionOwner(display, selection) != None;
  }
};

struct Found {
  Window window = 0;
  // Found's position is in root coordinates.
  int x = 0, y = 0, width = 0, height = 0;  ///< root position and size.
};

// WM_CLASS yields only its first string, res_name; otherwise the result is WM_NAME, or empty if
// the window has none.
std::string name_of(Display* display, Window window, bool want_class) {
  if (want_class) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return {};
    std::string name = hint.res_name ? hint.res_name : "";
    // XGetClassHint allocates both strings, so both are freed even though only one is used.
    XFree(hint.res_name), XFree(hint.res_class);
    return name;
  }
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return {};
  std::string text = name;
  XFree(name);
  return text;
}

// A viewable window anywhere in the tree with this WM_CLASS name (or WM_NAME).
std::optional<Found> find_window(Display* display, Window under, const std::string& name,
                                 bool by_class) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  // The search is depth first and ends at the first match; the window under the search point is
  // not itself tested.
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Found> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    // Windows that are not viewable are skipped along with their whole subtree.
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable)
      continue;
    if (name_of(display, children[i], by_class) == name) {
      Window child;
      Found hit{children[i], 0, 0, attributes.width, attributes.height};
      // Converts the window's origin to root coordinates.
      XTranslateCoordinates(display, children[i], root, 0, 0, &hit.x, &hit.y, &child);
      found = hit;
    } else {
      // A hit from the recursion ends the loop through its !found test.
      found = find_window(display, children[i], name, by_class);
    }
  }
  if (children) XFree(children);
  return found;
}

std::optional<Found> docked_icon(Screen& screen) {
  auto found = find_window(screen.display, DefaultRootWindow(screen.display), "quorbelin", true);
  if (!found) return std::nullopt;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  // Only the parent is needed from this query; the child list is freed at once.
  XQueryTree(screen.display, found->window, &root, &parent, &children, &count);
  if (children) XFree(children);
  // A free-standing icon has the root as its parent; once the tray embeds it, its parent is the
  // tray's window.
  if (parent == root) return std::nullopt;  // not embedded
  return found;
}

std::optional<Found> open_menu_window(Screen& screen) {
  return find_window(screen.display, DefaultRootWindow(screen.display), "Quorbelin menu", false);
}

// Counts the pixels of a root area for which `pick(red, green, blue)` holds.
template <class Pick>
int count_pixels(Screen& screen, int x, int y, int width, int height, Pick pick) {
  // XGetImage returns null when the area cannot be read, so this gives -1, which fails both the ">
  // 0" checks and the "== 0" checks in the tests.
  XImage* image = XGetImage(screen.display, DefaultRootWindow(screen.display), x, y, width, height,
                            AllPlanes, ZPixmap);
  if (!image) return -1;
  int count = 0;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      unsigned long p = XGetPixel(image, column, row);
      // Reads the pixel as 8-bit red, green and blue in bits 16–23, 8–15 and 0–7, the layout of
      // the 24-bit visuals in use here.
      count += pick(int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)) ? 1 : 0;
    }
  XDestroyImage(image);
  return count;
}

void screenshot(const std::string& name) {
  std::filesystem::create_directories("screens");
  // Saves the whole root window with ImageMagick's import; a failure is ignored.
  run({"import", "-window", "root", "screens/" + name + ".png"});
}

void pointer_to(int x, int y) {
  // Moves the pointer to root coordinates and returns after xdotool finishes.
  run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
}

// ---- the desktop's helpers ----

constexpr const char* kJwmConfig = R"(<?xml version="1.0"?>
<JWM>
  <Tray x="0" y="-1" height="32" autohide="off">
    <TaskList maxwidth="200"/>
    <Dock/>
  </Tray>
  <TrayStyle><Background>#3a3a3a</Background><Foreground>#ffffff</Foreground></TrayStyle>
</JWM>
)";

// Starts only the helpers that are missing; a pid left at -1 marks a helper this object did not
// start, so the destructor stops only its own.
struct Desktop {
  pid_t jwm = -1, dunst = -1;
  // The process id in the name keeps concurrent runs from sharing one configuration file.
  std::string config = "/tmp/quorbelin-tray-test-" + std::to_string(getpid()) + ".jwmrc";

  void start_jwm(Screen& screen) {
    if (screen.has_tray()) return;
    std::ofstream(config) << kJwmConfig;
    jwm = spawn({"jwm", "-f", config});
    // The wait's result is ignored, and the tests check for the tray afterwards.
    wait_until([&] { return screen.has_tray(); });
  }
  void start_dunst() {
    // An exit code of 0 from dunstctl is taken to mean that a daemon already answers.
    if (run({"dunstctl", "is-paused"}) == 0) return;  // a notification daemon answers already
    dunst = spawn({"dunst"});
    wait_until([] { return run({"dunstctl", "is-paused"}) == 0; });
  }
  // The config file is removed even if it was never written; in that case remove only returns
  // false.
  ~Desktop() {
    stop(dunst);
    stop(jwm);
    std::filesystem::remove(config);
  }
};

// ---- what the program sees ----

std::string describe(const TrayEvent& event) {
  if (auto* id = std::get_if<MenuId>(&event)) return "MenuId " + std::to_string(id->id);
  if (auto* text = std::get_if<MenuText>(&event)) return "MenuText " + text->id;
  // Any event that is neither MenuId, MenuText nor Click is reported as DoubleClick.
  return std::holds_alternative<Click>(event) ? "Click" : "DoubleClick";
}

// The tray thread appends to the log while the test thread reads it, so every access takes the
// lock.
struct Log {
  std::mutex lock;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard guard(lock);
    lines.push_back(std::move(line));
  }
  // Waits up to 5 s for the whole list to equal wanted, including order and count, so a missing or
  // extra event fails; on failure it lists what was seen.
  testing::AssertionResult has(const std::vector<std::string>& wanted) {
    bool seen = wait_until(
        [&] {
          std::lock_guard guard(lock);
          return lines == wanted;
        },
        5s);
    if (seen) return testing::AssertionSuccess();
    std::lock_guard guard(lock);
    auto failure = testing::AssertionFailure() << "seen:";
    for (const auto& line : lines) failure << " [" << line << "]";
    return failure;
  }
  std::vector<std::string> take() {
    std::lock_guard guard(lock);
    // Returns the lines and empties the log in one locked step.
    return std::exchange(lines, {});
  }
};

Log& log() {
  // There is one log for the whole process, shared by every test.
  static Log instance;
  return instance;
}

std::shared_ptr<TrayHandle> start_tray() {
  add_tray_listener([](TrayEvent e) { log().add("listener: " + describe(e)); });
  auto callback = [](const char* name) {
    return make_tray_callback(
        [name](TrayEvent e) { log().add(std::string(name) + ": " + describe(e)); });
  };
  // Built only on the first call; later calls reuse the same description, with callbacks named
  // active, settings, about and close.
  static const TrayDescription description = make_tray_description(
      {callback("active"), callback("settings"), callback("about"), callback("close")});
  auto handle = init_tray(description);
  EXPECT_TRUE(handle.ok()) << handle.error();
  // On failure, the expectation records the error and the caller gets null.
  return handle.ok() ? *handle : nullptr;
}

bool is_green(int r, int g, int b) {
  // For example, (40, 170, 80) counts as green: 170 > 100 and 170 > 120.
  return g > r + 60 && g > b + 40;
}
bool is_red(int r, int g, int b) {
  // Red needs a lead of more than 100 over both other channels.
  return r > g + 100 && r > b + 100;
}
bool is_dark(int r, int g, int b) {
  // Dark pixels are used to detect the check mark in the menu.
  return r < 80 && g < 80 && b < 80;
}

TEST(TrayX11, FailsCleanlyWithoutATrayManager) {
  // Uses a private server, so no tray manager can exist.
  OwnServer server;
  Screen screen;
  ASSERT_TRUE(screen.display) << "needs an X display";
  ASSERT_FALSE(screen.has_tray());
  auto started = std::chrono::steady_clock::now();
  auto handle = init_tray(TrayDescription{"Quorbelin", {}, active_tray_icon});
  ASSERT_FALSE(handle.ok());
  EXPECT_EQ(handle.error(),
            "tray initialization error: tray icon build failed: no system tray found within 5 "
            "seconds");
  // The error names a 5 s search, and 15 s leaves margin for startup.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

// Runs on the current display and starts jwm only if no tray manager is there.
TEST(TrayX11, DocksAndReportsClicksAndMenuChoices) {
  Screen screen;
  ASSERT_TRUE(screen.display) << "needs an X display";
  Desktop desktop;
  desktop.start_jwm(screen);
  auto handle = start_tray();
  ASSERT_TRUE(handle);
  std::optional<Found> icon;
  // Assigning inside the lambda keeps the last lookup, so icon is set once the wait succeeds.
  ASSERT_TRUE(wait_until([&] { return (icon = docked_icon(screen)).has_value(); }));
  int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;
  EXPECT_TRUE(wait_until([&] {
    return count_pixels(screen, icon->x, icon->y, icon->width, icon->height, is_green) > 20;
  })) << "the active icon is painted";

  pointer_to(cx, cy);
  EXPECT_TRUE(wait_until([&] {
    // The wait accepts either the menu or the tooltip.
    return open_menu_window(screen) ||
           find_window(screen.display, DefaultRootWindow(screen.display), "Quorbelin tooltip",
                       false);
  })) << "the tooltip shows on hover";
  screenshot("tray-tooltip");
  run({"xdotool", "click", "1"});
  EXPECT_TRUE(log().has({"listener: Click"}));
  // Clears the log so that the next check sees only new events.
  log().take();
  // A press within the double-click interval of the last one would pair with it.
  std::this_thread::sleep_for(600ms);
  // Two presses 120 ms apart must be reported as Click, DoubleClick, Click.
  run({"xdotool", "click", "--repeat", "2", "--delay", "120", "1"});
  EXPECT_TRUE(log().has({"listener: Click", "listener: DoubleClick", "listener: Click"}));
  log().take();

  // The menu at the pointer; the first entry chosen with the mouse.
  run({"xdotool", "click", "3"});
  std::optional<Found> menu;
  ASSERT_TRUE(wait_until([&] { return (menu = open_menu_window(screen)).has_value(); }));
  // Checks a 16 × 20 area near the entry's left edge, where a check mark would be drawn.
  EXPECT_EQ(count_pixels(screen, menu->x + 4, menu->y + 2, 16, 20, is_dark), 0) << "unchecked";
  screenshot("tray-menu");
  // The point is 40 px in and 12 px down, inside the first entry.
  pointer_to(menu->x + 40, menu->y + 12);
  run({"xdotool", "click", "1"});
  // A choice reaches both the general listener and the entry's own callback.
  EXPECT_TRUE(log().has({"listener: MenuText active_item", "active: MenuText active_item"}));
  EXPECT_TRUE(wait_until([&] { return !open_menu_window(screen); }));
  log().take();

  // Checked, the entry shows its mark; Escape closes without a choice, keys choose.
  set_tray_check(*handle, MenuText{"active_item"}, true);
  pointer_to(cx, cy);
  run({"xdotool", "click", "3"});
  ASSERT_TRUE(wait_until([&] { return (menu = open_menu_window(screen)).has_value(); }));
  EXPECT_GT(count_pixels(screen, menu->x + 4, menu->y + 2, 16, 20, is_dark), 5) << "checked";
  screenshot("tray-menu-checked");
  run({"xdotool", "key", "Escape"});
  EXPECT_TRUE(wait_until([&] { return !open_menu_window(screen); }));
  run({"xdotool", "click", "3"});
  ASSERT_TRUE(wait_until([&] { return open_menu_window(screen).has_value(); }));
  // The key presses follow the same open-menu wait as the mouse, so they reach the menu and not
  // the tray.
  run({"xdotool", "key", "Down", "Down", "Return"});
  EXPECT_TRUE(log().has({"listener: MenuId 2", "settings: MenuId 2"}));
  log().take();

  // A click elsewhere closes the menu and reports nothing; then Close by the mouse.
  pointer_to(cx, cy);
  run({"xdotool", "click", "3"});
  ASSERT_TRUE(wait_until([&] { return (menu = open_menu_window(screen)).has_value(); }));
  // The click lands away from the menu: at x = 100 if the menu starts right of 300, otherwise 400
  // px right of its left edge.
  pointer_to(menu->x > 300 ? 100 : menu->x + 400, 100);
  run({"xdotool", "click", "1"});
  EXPECT_TRUE(wait_until([&] { return !open_menu_window(screen); }));
  pointer_to(cx, cy);
  run({"xdotool", "click", "3"});
  ASSERT_TRUE(wait_until([&] { return (menu = open_menu_window(screen)).has_value(); }));
  // The point is 12 px above the menu's bottom edge, on its last entry.
  pointer_to(menu->x + 40, menu->y + menu->height - 12);
  run({"xdotool", "click", "1"});
  EXPECT_TRUE(log().has({"listener: MenuId 6", "close: MenuId 6"}));

  // The inactive picture replaces the active one.
  ASSERT_TRUE(set_tray_icon(*handle, inactive_tray_icon).ok());
  set_tray_tooltip(*handle, "Quorbelin (INACTIVE)");
  EXPECT_TRUE(wait_until([&] {
    // The red icon must have replaced the green one completely, not just been painted over part of
    // it.
    return count_pixels(screen, icon->x, icon->y, icon->width, icon->height, is_red) > 10 &&
           count_pixels(screen, icon->x, icon->y, icon->width, icon->height, is_green) == 0;
  })) << "the inactive icon is painted";
  // Moving away and back makes a fresh hover, so the tooltip shows the new text; if it does not
  // appear, the screenshot is still taken.
  pointer_to(cx + 200, cy - 200);
  pointer_to(cx, cy);
  wait_until([&] {
    return find_window(screen.display, DefaultRootWindow(screen.display), "Quorbelin tooltip",
                       false)
        .has_value();
  });
  screenshot("tray-inactive");
}

TEST(TrayX11, DocksAgainWhenANewTrayManagerStarts) {
  // A private server, because stopping jwm must not disturb the shared desktop.
  OwnServer server;
  Screen screen;
  ASSERT_TRUE(screen.display) << "needs an X display";
  Desktop desktop;
  desktop.start_jwm(screen);
  // The private server starts without a tray, so jwm must have been started here.
  ASSERT_GT(desktop.jwm, 0) << "jwm did not start";
  ASSERT_TRUE(start_tray());
  ASSERT_TRUE(wait_until([&] { return docked_icon(screen).has_value(); }));
  stop(desktop.jwm);
  // The pid is reset so the destructor does not stop jwm a second time.
  desktop.jwm = -1;
  ASSERT_TRUE(wait_until([&] { return !screen.has_tray(); }));
  EXPECT_TRUE(wait_until([&] {
    // While no tray manager exists, the icon must not be left as a visible window of its own.
    return !find_window(screen.display, DefaultRootWindow(screen.display), "quorbelin", true);
  })) << "no stray window while there is no tray";
  desktop.start_jwm(screen);
  EXPECT_TRUE(wait_until([&] { return docked_icon(screen).has_value(); }));
  screenshot("tray-redocked");
}

TEST(NotificationX11, AppearsInTheNotificationHistory) {
  Desktop desktop;
  desktop.start_dunst();
  std::string icon = std::filesystem::absolute("notification-icon.png");
  // Creates a 32 × 32 solid icon with ImageMagick, at an absolute path so the path can be found in
  // the history.
  ASSERT_EQ(run({"convert", "-size", "32x32", "xc:#26aa50", icon}), 0);
  auto shown = platform::show_notification(
      {"Quorbelin: Activated", "Quorbelin has started successfully.", icon, "Quorbelin", 6000}, 5s);
  ASSERT_TRUE(shown.ok()) << shown.error();
  // The wait ends once dunst reports a displayed count other than zero.
  EXPECT_TRUE(wait_until([] { return output_of({"dunstctl", "count", "displayed"}) != "0\n"; }));
  screenshot("notification");
  // Closing every notification moves it into the history that is read below.
  run({"dunstctl", "close-all"});
  std::string history;
  EXPECT_TRUE(wait_until([&] {
    history = output_of({"dunstctl", "history"});
    return history.find("Quorbelin: Activated") != std::string::npos;
  })) << history;
  EXPECT_NE(history.find("Quorbelin has started successfully."), std::string::npos);
  EXPECT_NE(history.find("\"Quorbelin\""), std::string::npos) << "the application name";
  EXPECT_NE(history.find(icon), std::string::npos) << "the icon";
}

// A stopped notification service: the call gives up at the caller's reply time-out with an
// error rather than holding it for D-Bus's own 25 s, and once the service runs again the next
// notification is shown.
TEST(NotificationX11, AStoppedServiceFailsAtTheReplyTimeout) {
  Desktop desktop;
  desktop.start_dunst();
  std::string owner =
      output_of({"dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                 "string:org.freedesktop.Notifications"});
  // The reply ends with the pid after its last space; atoi gives 0 for anything else, which the
  // assert catches.
  pid_t service = std::atoi(owner.substr(owner.find_last_of(' ') + 1).c_str());
  ASSERT_GT(service, 0) << owner;
  // SIGSTOP freezes the service, so the call gets no reply.
  ASSERT_EQ(kill(service, SIGSTOP), 0);
  auto started = std::chrono::steady_clock::now();
  auto hung = platform::show_notification(
      {"Quorbelin: Inactive", "Quorbelin Got disabled", "", "Quorbelin", 6000}, 500ms);
  auto waited = std::chrono::steady_clock::now() - started;
  // The service resumes before any expectation can fail, so a failure does not leave it frozen.
  kill(service, SIGCONT);
  EXPECT_FALSE(hung.ok());
  // The call's own limit is 500 ms; 10 s stays well below D-Bus's default time-out of 25 s.
  EXPECT_LT(waited, 10s) << "the call waited for D-Bus's own time-out";
  auto shown = platform::show_notification(
      {"Quorbelin: Activated", "Quorbelin has started successfully.", "", "Quorbelin", 6000}, 5s);
  EXPECT_TRUE(shown.ok()) << shown.error();
  // Clears the notification so that later tests start with none displayed.
  run({"dunstctl", "close-all"});
}

}  // namespace
}  // namespace quorbelin
