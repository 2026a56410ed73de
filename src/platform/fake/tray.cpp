/*
 * Simulates a tray icon in memory: `create_tray_icon` checks the registry's failure settings,
 * binds the new icon to the creating thread's work queue and records it as the latest icon, which
 * every test control acts on. Clicks and menu choices post closures to that queue, and
 * `run_window_event_loop` on the creating thread runs them, so the program's `send_event` callback
 * runs on that thread. Menu, picture and tooltip sit in the icon under its own lock; the
 * registry's lock guards only the settings and the latest pointer.
 */
#include "platform/tray.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/fake/tray_fake.hpp"

namespace quorbelin::platform {
namespace {

// The "window messages" of one thread: work that its event loop carries out.
struct FakeLoop {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<std::function<void()>> work;
};

// One queue per thread, made on first use; posted work only reaches a loop run on the thread that
// created the icon.
thread_local std::shared_ptr<FakeLoop> this_thread_loop;

std::shared_ptr<FakeLoop> loop_of_this_thread() {
  if (!this_thread_loop) this_thread_loop = std::make_shared<FakeLoop>();
  return this_thread_loop;
}

}  // namespace

struct TrayIcon {
  std::mutex lock;
  TraySpec spec;
  bool menu_open = false;
  std::shared_ptr<FakeLoop> loop;
};

namespace {

struct Registry {
  std::mutex lock;
  bool creation_fails = false;
  // `create_tray_icon` fails when `spec.tray_wait` is shorter than this: with 5 seconds here, a
  // wait of 3 fails and a wait of 5 succeeds.
  std::chrono::seconds tray_comes_after{0};
  // Only the most recent icon is kept; an earlier one lives on only through other holders of its
  // `shared_ptr`.
  std::shared_ptr<TrayIcon> latest;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::shared_ptr<TrayIcon> latest_icon() {
  std::lock_guard guard(registry().lock);
  return registry().latest;
}

// Runs `action` on the icon's own thread, as its window would receive a message.
void post(std::function<void(TrayIcon&)> action) {
  auto icon = latest_icon();
  // Before any icon exists the action is dropped, so such clicks are lost.
  if (!icon) return;
  std::lock_guard guard(icon->loop->lock);
  // The closure holds its own `shared_ptr`, keeping the icon alive until the loop runs it.
  icon->loop->work.push_back([icon, action = std::move(action)] { action(*icon); });
  icon->loop->ready.notify_one();
}

void send(TrayIcon& icon, std::uint32_t event) {
  // The callback is copied under the lock and called outside it, so a callback that calls
  // `set_tray_checked` on this icon does not lock `icon.lock` twice.
  std::function<void(std::uint32_t)> sender;
  {
    std::lock_guard guard(icon.lock);
    sender = icon.spec.send_event;
  }
  if (sender) sender(event);
}

// Caller holds `icon.lock`; returns the first checkable item with this event, null when none
// matches.
TrayMenuItem* find_checkable(TrayIcon& icon, std::uint32_t event) {
  for (TrayMenuItem& item : icon.spec.menu)
    if (item.kind == TrayMenuItem::Kind::checkable && item.event == event) return &item;
  return nullptr;
}

}  // namespace

Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec spec) {
  std::lock_guard guard(registry().lock);
  if (registry().creation_fails) return fail("no notification area to put the icon in");
  // Checked before the picture, so a late tray fails with `no_tray_text` even for an empty icon.
  if (spec.tray_wait < registry().tray_comes_after) return fail(no_tray_text(spec.tray_wait));
  if (spec.icon.width <= 0 || spec.icon.height <= 0) return fail("empty icon picture");
  auto icon = std::make_shared<TrayIcon>();
  icon->spec = std::move(spec);
  icon->loop = loop_of_this_thread();
  registry().latest = icon;
  return icon;
}

void set_tray_checked(TrayIcon& icon, std::uint32_t event, bool checked) {
  std::lock_guard guard(icon.lock);
  if (TrayMenuItem* item = find_checkable(icon, event)) item->checked = checked;
}

std::optional<bool> tray_checked(TrayIcon& icon, std::uint32_t event) {
  std::lock_guard guard(icon.lock);
  if (TrayMenuItem* item = find_checkable(icon, event)) return item->checked;
  return std::nullopt;
}

void set_tray_image(TrayIcon& icon, IconImage image) {
  std::lock_guard guard(icon.lock);
  icon.spec.icon = std::move(image);
}

void set_tray_tooltip(TrayIcon& icon, const std::string& tooltip) {
  std::lock_guard guard(icon.lock);
  icon.spec.tooltip = tooltip;
}

void run_window_event_loop(const std::function<bool()>& handler) {
  auto loop = loop_of_this_thread();
  for (;;) {
    std::function<void()> next;
    {
      std::unique_lock guard(loop->lock);
      // Waits with no timeout, and the loop has no exit, so it needs a thread of its own.
      loop->ready.wait(guard, [&] { return !loop->work.empty(); });
      next = std::move(loop->work.front());
      loop->work.pop_front();
    }
    next();
    while (!handler()) std::this_thread::yield();
  }
}

namespace fake {

void set_tray_creation_fails(bool fails) {
  std::lock_guard guard(registry().lock);
  registry().creation_fails = fails;
}

void set_tray_comes_after(std::chrono::seconds delay) {
  std::lock_guard guard(registry().lock);
  registry().tray_comes_after = delay;
}

bool tray_exists() {
  return latest_icon() != nullptr;
}

void tray_click() {
  post([](TrayIcon& icon) { send(icon, icon.spec.click_event); });
}

void tray_double_click() {
  post([](TrayIcon& icon) {
    send(icon, icon.spec.click_event);
    send(icon, icon.spec.double_click_event);
    send(icon, icon.spec.click_event);
  });
}

void tray_right_click() {
  post([](TrayIcon& icon) {
    std::lock_guard guard(icon.lock);
    icon.menu_open = true;
  });
}

bool tray_menu_open() {
  auto icon = latest_icon();
  if (!icon) return false;
  std::lock_guard guard(icon->lock);
  return icon->menu_open;
}

bool tray_choose(const std::string& label) {
  auto icon = latest_icon();
  if (!icon) return false;
  std::optional<std::uint32_t> event;
  {
    std::lock_guard guard(icon->lock);
    // When labels repeat, the last non-separator item with the label wins.
    for (const TrayMenuItem& item : icon->spec.menu)
      if (item.kind != TrayMenuItem::Kind::separator && item.label == label) event = item.event;
  }
  if (!event) return false;
  post([event = *event](TrayIcon& chosen) {
    {
      // The menu closes before the event is sent, so the callback already sees it closed.
      std::lock_guard guard(chosen.lock);
      chosen.menu_open = false;
    }
    send(chosen, event);
  });
  return true;
}

std::vector<FakeTrayEntry> tray_menu() {
  std::vector<FakeTrayEntry> entries;
  auto icon = latest_icon();
  if (!icon) return entries;
  std::lock_guard guard(icon->lock);
  for (const TrayMenuItem& item : icon->spec.menu)
    entries.push_back({item.kind, item.label, item.checked});
  return entries;
}

// Works on a snapshot from `tray_menu` and returns the first checkable entry with the label.
std::optional<bool> tray_checked_by_label(const std::string& label) {
  for (const FakeTrayEntry& entry : tray_menu())
    if (entry.kind == TrayMenuItem::Kind::checkable && entry.label == label) return entry.checked;
  return std::nullopt;
}

IconImage tray_image() {
  auto icon = latest_icon();
  if (!icon) return {};
  std::lock_guard guard(icon->lock);
  return icon->spec.icon;
}

std::string tray_tooltip() {
  auto icon = latest_icon();
  if (!icon) return {};
  std::lock_guard guard(icon->lock);
  return icon->spec.tooltip;
}

}  // namespace fake
}  // namespace quorbelin::platform
