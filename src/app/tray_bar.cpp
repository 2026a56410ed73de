/*
 * Builds and runs the tray icon. The tray thread builds the menu from the description, giving each
 * event a number equal to its index in one table. It then creates the platform icon and sends a
 * `TrayHandle`, which maps each event back to its number, to `init_tray` over a channel. Only
 * after that does `init_tray` start the dispatch thread. The platform reports numbers, and
 * `send_event` turns them back into events for `tray_event_loop`, which runs every listener and
 * then the chosen entry's callback. Every change to the built icon goes through the handle's lock.
 */
#include "app/tray_bar.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "app/tray_icons.hpp"
#include "base/debug_log.hpp"
#include "base/flags.hpp"

namespace quorbelin {
namespace {

// The sleep after each dispatched event and in each call of the window loop's callback.
constexpr auto kEventPause = std::chrono::milliseconds(5);
// What the wait for the tray handle reports when the tray thread ended without sending it.
constexpr const char* kHandOverClosed = "receiving on a closed channel";

// Gives none for an event that was never numbered, such as a separator or an entry without a
// label.
std::optional<std::uint32_t> number_of(TrayHandle& handle, const TrayEvent& event) {
  auto found = handle.numbers.find(event);
  if (found == handle.numbers.end()) return std::nullopt;
  return found->second;
}

// Text ids keep their text. Every other entry takes the next number, separators and unlabelled
// entries included. In the program's menu the first separator is 1, Settings 2, Manage 3, About 4,
// the second separator 5 and Close 6.
TrayEvent event_id(const MenuEntryId& id, std::uint32_t& counter) {
  if (const auto* text = std::get_if<std::string>(&id)) return MenuText{*text};
  return MenuId{++counter};
}

platform::TrayMenuItem::Kind item_kind(TrayEntryKind kind) {
  switch (kind) {
    case TrayEntryKind::Checkable:
      return platform::TrayMenuItem::Kind::checkable;
    case TrayEntryKind::Separator:
      return platform::TrayMenuItem::Kind::separator;
    case TrayEntryKind::Item:
      break;
  }
  // Item breaks out of the switch to this shared return.
  return platform::TrayMenuItem::Kind::item;
}

// Gives an event a number the platform facility reports it by.
std::uint32_t number_event(BuiltTrayMenu& menu, const TrayEvent& event) {
  menu.events.push_back(event);
  // The index of the event just pushed, so `events[number]` gives that event back.
  return static_cast<std::uint32_t>(menu.events.size() - 1);
}

}  // namespace

std::size_t TrayEventHash::operator()(const TrayEvent& event) const {
  std::size_t payload = std::visit(
      [](const auto& value) -> std::size_t {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, MenuId>) return std::hash<std::uint32_t>{}(value.id);
        if constexpr (std::is_same_v<T, MenuText>) return std::hash<std::string>{}(value.id);
        return 0;
      },
      event);
  // Adds the alternative's index, so that payload-less events still differ: Click hashes to 0 * 31
  // + 2 = 2 and DoubleClick to 3.
  return payload * 31 + event.index();
}

TrayCallback make_tray_callback(std::function<void(TrayEvent)> call) {
  auto cell = std::make_shared<TrayCallbackCell>();
  cell->call = std::move(call);
  return cell;
}

std::shared_ptr<TrayListeners> tray_listeners() {
  // Created on the first call; every later call returns the same list.
  static const auto listeners = std::make_shared<TrayListeners>();
  return listeners;
}

void set_tray_check(TrayHandle& handle, const TrayEvent& event, bool checked) {
  std::lock_guard guard(handle.lock);
  // An event with no number is ignored and leaves the menu unchanged.
  if (auto number = number_of(handle, event))
    platform::set_tray_checked(*handle.icon, *number, checked);
}

std::optional<bool> tray_check(TrayHandle& handle, const TrayEvent& event) {
  std::lock_guard guard(handle.lock);
  auto number = number_of(handle, event);
  if (!number) return std::nullopt;
  return platform::tray_checked(*handle.icon, *number);
}

Status set_tray_icon(TrayHandle& handle, std::span<const std::uint8_t> ico) {
  // Decoded before the lock is taken, so a bad .ico returns its error and leaves the icon
  // untouched.
  auto image = platform::decode_ico(ico);
  if (!image) return fail(image.error());
  std::lock_guard guard(handle.lock);
  platform::set_tray_image(*handle.icon, std::move(*image));
  return {};
}

void set_tray_tooltip(TrayHandle& handle, const std::string& tooltip) {
  std::lock_guard guard(handle.lock);
  platform::set_tray_tooltip(*handle.icon, tooltip);
}

void TrayHandleSlot::store(std::shared_ptr<TrayHandle> handle) {
  std::lock_guard guard(lock_);
  handle_ = std::move(handle);
}

// The copy of the pointer keeps the handle alive for the caller even if `store` replaces it
// afterwards.
std::shared_ptr<TrayHandle> TrayHandleSlot::load() {
  std::lock_guard guard(lock_);
  return handle_;
}

BuiltTrayMenu build_tray_menu(const std::vector<TrayMenuEntry>& entries, std::uint32_t& counter,
                              MenuCallbacks& callbacks) {
  BuiltTrayMenu menu;
  for (const TrayMenuEntry& entry : entries) {
    TrayEvent event = event_id(entry.id, counter);
    // A separator gets number 0 and no event. Its id was still drawn above, so the automatic
    // numbers count every entry.
    if (entry.kind == TrayEntryKind::Separator) {
      menu.items.push_back({platform::TrayMenuItem::Kind::separator, "", 0, false});
      continue;
    }
    // An entry without a label is left out of the menu, even though it used up an id.
    if (!entry.label) continue;
    if (entry.callback) {
      std::lock_guard guard(callbacks.lock);
      // A later entry with the same event replaces the earlier callback.
      callbacks.by_event.insert_or_assign(event, *entry.callback);
    }
    // Only checkable entries can start checked, and a missing initial value means unchecked.
    bool checked =
        entry.kind == TrayEntryKind::Checkable && entry.initially_checked.value_or(false);
    std::uint32_t number = number_event(menu, event);
    menu.items.push_back({item_kind(entry.kind), *entry.label, number, checked});
  }
  return menu;
}

void tray_thread(Sender<TrayEvent> events, Sender<TrayHandOver> hand_over,
                 const TrayDescription& description, std::chrono::seconds tray_wait,
                 std::shared_ptr<MenuCallbacks> callbacks) {
  std::uint32_t counter = 0;
  BuiltTrayMenu menu = build_tray_menu(description.entries, counter, *callbacks);
  auto image = platform::decode_ico(description.icon);
  // The failure goes back through `hand_over`, so `init_tray` stops waiting. Returning ends the
  // thread and drops its event sender.
  if (!image) {
    debug_log("Icon loading error");
    hand_over.send(fail("Icon loading error"));
    return;
  }
  static const TrayEvent click{Click{}}, double_click{DoubleClick{}};
  // Click and double click are numbered after the menu entries. The program's menu has five
  // numbered events (Active, Settings, Manage, About, Close), so these become 5 and 6.
  std::uint32_t click_number = number_event(menu, click);
  std::uint32_t double_click_number = number_event(menu, double_click);
  platform::TraySpec spec{
      std::move(*image),     description.title, click_number, double_click_number,
      std::move(menu.items), nullptr,           tray_wait};
  // `table` is a copy, so `menu.events` stays usable for the handle's map below. Numbers outside
  // the table are dropped.
  spec.send_event = [events = std::move(events), table = menu.events](std::uint32_t number) {
    if (number < table.size()) events.send(table[number]);
  };
  auto icon = platform::create_tray_icon(std::move(spec));
  if (!icon) {
    debug_log("tray icon build failed: " + icon.error());
    hand_over.send(fail("tray icon build failed: " + icon.error()));
    return;
  }
  {
    auto handle = std::make_shared<TrayHandle>();
    handle->icon = std::move(*icon);
    for (std::uint32_t n = 0; n < menu.events.size(); ++n)
      handle->numbers.emplace(menu.events[n], n);
    hand_over.send(TrayHandOver(std::move(handle)));
  }
  platform::run_window_event_loop([] {
    std::this_thread::sleep_for(kEventPause);
    return true;
  });
}

void tray_event_loop(Receiver<TrayEvent> events, std::shared_ptr<TrayListeners> listeners,
                     std::shared_ptr<MenuCallbacks> callbacks) {
  // The loop ends when `recv` yields no event.
  while (std::optional<TrayEvent> event = events.recv()) {
    // The listener lock is held through the menu callback too. The locks are taken in the order
    // listeners, callbacks, then the entry's own lock, so `add_tray_listener` waits while an event
    // is being dispatched.
    std::lock_guard listeners_guard(listeners->lock);
    for (const TrayListener& listener : listeners->listeners) listener(*event);
    // Click and DoubleClick reach only the listeners.
    if (std::holds_alternative<MenuId>(*event) || std::holds_alternative<MenuText>(*event)) {
      std::lock_guard callbacks_guard(callbacks->lock);
      auto found = callbacks->by_event.find(*event);
      if (found != callbacks->by_event.end()) {
        std::lock_guard call_guard(found->second->lock);
        found->second->call(*event);
      }
    }
    std::this_thread::sleep_for(kEventPause);
  }
}

Result<std::shared_ptr<TrayHandle>> init_tray(const TrayDescription& description,
                                              std::chrono::seconds tray_wait) {
  auto [event_sender, event_receiver] = make_channel<TrayEvent>();
  auto [handle_sender, handle_receiver] = make_channel<TrayHandOver>();
  auto callbacks = std::make_shared<MenuCallbacks>();
  std::thread(tray_thread, std::move(event_sender), std::move(handle_sender), description,
              tray_wait, callbacks)
      .detach();
  // Blocks until the tray thread sends the handle or its failure. None means the thread ended
  // without sending.
  std::optional<TrayHandOver> handle = handle_receiver.recv();
  if (!handle) return fail(std::string("tray initialization error: ") + kHandOverClosed);
  if (!*handle) return fail("tray initialization error: " + handle->error());
  // Started only once the icon exists. On a failure the receiver is dropped and no event is ever
  // dispatched.
  std::thread(tray_event_loop, std::move(event_receiver), tray_listeners(), callbacks).detach();
  return **handle;
}

void add_tray_listener(TrayListener listener) {
  auto listeners = tray_listeners();
  std::lock_guard guard(listeners->lock);
  listeners->listeners.push_back(std::move(listener));
}

TrayDescription make_tray_description(const TrayActions& actions) {
  auto item = [](const char* label, TrayCallback callback) {
    return TrayMenuEntry{TrayEntryKind::Item, label, AutoId{}, std::move(callback), std::nullopt};
  };
  TrayMenuEntry separator{TrayEntryKind::Separator, std::nullopt, AutoId{}, std::nullopt,
                          std::nullopt};
  return TrayDescription{
      "Quorbelin",
      {TrayMenuEntry{TrayEntryKind::Checkable, "Active", std::string("active_item"), actions.active,
                     is_active.load()},
       separator, item("Settings", actions.settings),
       item("Manage", make_tray_callback([](TrayEvent) {})), item("About", actions.about),
       separator, item("Close", actions.close)},
      active_tray_icon};
}

}  // namespace quorbelin
