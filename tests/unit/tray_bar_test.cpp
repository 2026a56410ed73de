/*
 * Exercises the program's tray on the fake backend: the menu it shows, how a choice or click
 * reaches the listener and then the callback registered for it, and the handle's check mark, icon
 * and tooltip setters. It also covers failed builds, menu numbering, the event loop on its own,
 * and equality and hashing of events. Listeners and callbacks may run on the tray's own thread, so
 * they write into one shared Log, and tests wait on it instead of reading it once.
 */
#include "app/tray_bar.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

#include "app/tray_icons.hpp"
#include "platform/fake/tray_fake.hpp"

namespace quorbelin {
namespace {

using platform::TrayMenuItem;
using namespace std::chrono_literals;

// Gives each TrayEvent alternative a readable name that includes its number or text, so logged
// events compare as plain strings.
std::string describe(const TrayEvent& event) {
  struct {
    std::string operator()(const MenuId& e) { return "MenuId " + std::to_string(e.id); }
    std::string operator()(const MenuText& e) { return "MenuText " + e.id; }
    std::string operator()(const Click&) { return "Click"; }
    std::string operator()(const DoubleClick&) { return "DoubleClick"; }
  } name;
  return std::visit(name, event);
}

// What the listeners and callbacks saw, in the order they saw it.
struct Log {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> lines;

  // Appends under the lock and wakes every waiter, since writers and the waiting test run on
  // different threads.
  void add(std::string line) {
    std::lock_guard guard(lock);
    lines.push_back(std::move(line));
    changed.notify_all();
  }
  // Waits at most 5 seconds for at least `count` lines, then returns a copy of all lines. A late
  // event then shows up as a failed comparison rather than a hang.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock guard(lock);
    changed.wait_for(guard, 5s, [&] { return lines.size() >= count; });
    return lines;
  }
};

// A function-local static, so every listener and callback writes into the same log.
Log& log() {
  static Log instance;
  return instance;
}

// Prefixes each line with the callback's name (e.g. "settings: MenuId 2"), which shows which
// callback received which event.
TrayCallback logging_callback(const std::string& name) {
  return make_tray_callback([name](TrayEvent e) { log().add(name + ": " + describe(e)); });
}

// The program's tray on the fake backend, with one listener that logs every event.
std::shared_ptr<TrayHandle> start_program_tray() {
  // The logging listener is added only once, however many tests start the tray.
  static std::once_flag listener_added;
  std::call_once(listener_added, [] {
    add_tray_listener([](TrayEvent e) { log().add("listener: " + describe(e)); });
  });
  // Built once, with callbacks in the order active, settings, about, close.
  static const TrayDescription description =
      make_tray_description({logging_callback("active"), logging_callback("settings"),
                             logging_callback("about"), logging_callback("close")});
  auto handle = init_tray(description);
  EXPECT_TRUE(handle.ok()) << handle.error();
  return handle.ok() ? *handle : nullptr;
}

TEST(TrayBar, MenuShowsTheEntriesInOrderWithActiveUnchecked) {
  ASSERT_TRUE(start_program_tray());
  using Kind = TrayMenuItem::Kind;
  std::vector<std::pair<Kind, std::string>> expected{
      {Kind::checkable, "Active"}, {Kind::separator, ""}, {Kind::item, "Settings"},
      {Kind::item, "Manage"},      {Kind::item, "About"}, {Kind::separator, ""},
      {Kind::item, "Close"}};
  std::vector<std::pair<Kind, std::string>> shown;
  for (const auto& entry : platform::fake::tray_menu()) shown.emplace_back(entry.kind, entry.label);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(platform::fake::tray_checked_by_label("Active"), false);
  EXPECT_EQ(platform::fake::tray_tooltip(), "Quorbelin");
  EXPECT_EQ(platform::fake::tray_image().rgba, platform::decode_ico(active_tray_icon)->rgba);
}

TEST(TrayBar, EachChoiceReachesTheListenerThenItsCallback) {
  ASSERT_TRUE(start_program_tray());
  // Manage has no callback, so it yields only a listener line. Active is identified by its text
  // "active_item" and the others by automatic numbers 2, 3, 4 and 6, which skip the separators at
  // 1 and 5.
  for (const char* label : {"Active", "Settings", "Manage", "About", "Close"})
    ASSERT_TRUE(platform::fake::tray_choose(label)) << label;
  std::vector<std::string> expected{"listener: MenuText active_item",
                                    "active: MenuText active_item",
                                    "listener: MenuId 2",
                                    "settings: MenuId 2",
                                    "listener: MenuId 3",
                                    "listener: MenuId 4",
                                    "about: MenuId 4",
                                    "listener: MenuId 6",
                                    "close: MenuId 6"};
  EXPECT_EQ(log().wait_for(expected.size()), expected);
  // A label that is not in the menu cannot be chosen.
  EXPECT_FALSE(platform::fake::tray_choose("Missing"));
}

TEST(TrayBar, ClicksReachOnlyTheListenersAndRightClickSendsNothing) {
  ASSERT_TRUE(start_program_tray());
  platform::fake::tray_right_click();
  // A double click is expected to arrive as Click, DoubleClick, Click, while the right click logs
  // nothing and only opens the menu.
  platform::fake::tray_double_click();
  std::vector<std::string> expected{"listener: Click", "listener: DoubleClick", "listener: Click"};
  EXPECT_EQ(log().wait_for(expected.size()), expected);
  EXPECT_TRUE(platform::fake::tray_menu_open());
}

TEST(TrayBar, HandleChangesCheckMarkIconAndTooltip) {
  auto handle = start_program_tray();
  ASSERT_TRUE(handle);
  set_tray_check(*handle, MenuText{"active_item"}, true);
  EXPECT_EQ(tray_check(*handle, MenuText{"active_item"}), true);
  EXPECT_EQ(platform::fake::tray_checked_by_label("Active"), true);
  EXPECT_EQ(tray_check(*handle, MenuId{2}), std::nullopt);  // a plain entry
  EXPECT_EQ(tray_check(*handle, MenuText{"other"}), std::nullopt);
  ASSERT_TRUE(set_tray_icon(*handle, inactive_tray_icon).ok());
  EXPECT_EQ(platform::fake::tray_image().rgba, platform::decode_ico(inactive_tray_icon)->rgba);
  // Empty icon bytes are refused.
  EXPECT_FALSE(set_tray_icon(*handle, std::span<const std::uint8_t>()).ok());
  set_tray_tooltip(*handle, "Quorbelin (INACTIVE)");
  EXPECT_EQ(platform::fake::tray_tooltip(), "Quorbelin (INACTIVE)");
}

TEST(TrayBar, FailedBuildGivesTheInitializationError) {
  const std::vector<std::uint8_t> not_an_icon{1, 2, 3};
  // These bytes cannot be decoded as an icon. With tray creation also made to fail, even the good
  // description fails, and both errors must start with the prefix that the rfind at position 0
  // checks.
  TrayDescription broken{"Quorbelin", {}, not_an_icon};
  platform::fake::set_tray_creation_fails(true);
  TrayDescription good{"Quorbelin", {}, active_tray_icon};
  for (const TrayDescription* description : {&broken, &good}) {
    auto handle = init_tray(*description);
    ASSERT_FALSE(handle.ok());
    EXPECT_EQ(handle.error().rfind("tray initialization error: ", 0), 0u) << handle.error();
  }
  // Turned off again so that later tray starts can succeed.
  platform::fake::set_tray_creation_fails(false);
}

TEST(BuildTrayMenu, NumbersEveryAutoEntryAndRegistersOnlyCallbacks) {
  auto first = make_tray_callback([](TrayEvent) {});
  auto second = make_tray_callback([](TrayEvent) {});
  std::vector<TrayMenuEntry> entries{
      {TrayEntryKind::Separator, std::nullopt, AutoId{}, first, std::nullopt},  // 1, not kept
      {TrayEntryKind::Item, std::nullopt, AutoId{}, first, std::nullopt},       // 2, no label
      {TrayEntryKind::Checkable, "On", std::string("on"), first, true},
      {TrayEntryKind::Item, "Plain", AutoId{}, std::nullopt, std::nullopt},  // 3
      {TrayEntryKind::Checkable, "Again", std::string("on"), second, std::nullopt}};
  MenuCallbacks callbacks;
  std::uint32_t counter = 0;
  // The counter advances for each AutoId entry, separators included: the separator gets 1, the
  // unlabelled item 2 and "Plain" 3, so it ends at 3. The unlabelled item is not among the four
  // items shown.
  BuiltTrayMenu menu = build_tray_menu(entries, counter, callbacks);
  EXPECT_EQ(counter, 3u);
  ASSERT_EQ(menu.items.size(), 4u);
  EXPECT_EQ(menu.items[0].kind, TrayMenuItem::Kind::separator);
  EXPECT_TRUE(menu.items[1].checked);
  EXPECT_FALSE(menu.items[3].checked);
  // Each item's `event` is an index into `menu.events`.
  EXPECT_EQ(menu.events[menu.items[2].event], TrayEvent(MenuId{3}));
  EXPECT_EQ(menu.events[menu.items[3].event], TrayEvent(MenuText{"on"}));
  ASSERT_EQ(callbacks.by_event.size(), 1u);  // label-less entries and separators register nothing
  // Both "On" and "Again" use the text id "on"; the later entry's callback is the one kept.
  EXPECT_EQ(callbacks.by_event.at(MenuText{"on"}), second);
}

TEST(TrayEventLoop, DeliversInOrderAndEndsWhenTheChannelCloses) {
  std::vector<std::string> seen;
  auto callbacks = std::make_shared<MenuCallbacks>();
  callbacks->by_event.emplace(MenuId{2}, make_tray_callback([&](TrayEvent e) {
                                seen.push_back("callback: " + describe(e));
                              }));
  // Dropping the sender closes the channel, so the loop drains the three queued events and returns
  // instead of blocking.
  auto [sender, receiver] = make_channel<TrayEvent>();
  for (TrayEvent e : {TrayEvent(MenuId{2}), TrayEvent(MenuId{9}), TrayEvent(Click{})})
    sender.send(e);
  { auto closing = std::move(sender); }
  // No listeners at all: a choice still reaches its callback, an unknown id is ignored.
  tray_event_loop(std::move(receiver), std::make_shared<TrayListeners>(), callbacks);
  // MenuId 9 has no callback and nothing listens for the Click, so only one line is seen.
  EXPECT_EQ(seen, std::vector<std::string>{"callback: MenuId 2"});
}

TEST(TrayEvent, EqualityAndHashCoverVariantAndPayload) {
  TrayEventHash hash;
  EXPECT_EQ(TrayEvent(MenuId{2}), TrayEvent(MenuId{2}));
  EXPECT_NE(TrayEvent(MenuId{2}), TrayEvent(MenuId{3}));
  EXPECT_NE(TrayEvent(Click{}), TrayEvent(DoubleClick{}));
  EXPECT_EQ(hash(MenuText{"a"}), hash(MenuText{"a"}));
  // Click and DoubleClick carry no payload, so this differing hash comes from the alternative
  // itself.
  EXPECT_NE(hash(Click{}), hash(DoubleClick{}));
}

}  // namespace
}  // namespace quorbelin
