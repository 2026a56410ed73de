#pragma once
// The tray icon and its menu: built from a fixed description on a thread of its own, with
// every click and menu choice turned into a `TrayEvent` and handed to the tray listeners
// and, for a menu choice, to the chosen entry's callback on the tray dispatch thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "platform/tray.hpp"

namespace quorbelin {

/// A menu entry with an automatic number was chosen.
struct MenuId {
  std::uint32_t id = 0;
  bool operator==(const MenuId&) const = default;
};
/// A menu entry with a text id was chosen.
struct MenuText {
  std::string id;
  bool operator==(const MenuText&) const = default;
};
/// The left mouse button was released over the icon.
struct Click {
  bool operator==(const Click&) const = default;
};
/// The icon was double-clicked with the left button.
struct DoubleClick {
  bool operator==(const DoubleClick&) const = default;
};

/// What the tray reports.
using TrayEvent = std::variant<MenuId, MenuText, Click, DoubleClick>;

/// Hashes a `TrayEvent` over its variant and payload.
struct TrayEventHash {
  std::size_t operator()(const TrayEvent& event) const;
};

/// A menu entry's id in the description: the next automatic number, or a text.
struct AutoId {
  bool operator==(const AutoId&) const = default;
};
/// The id of a menu entry in the description.
using MenuEntryId = std::variant<AutoId, std::string>;

/// What a menu entry is.
enum class TrayEntryKind { Checkable, Separator, Item };

/// A menu entry's action behind a lock of its own, so one callback never runs twice at once.
struct TrayCallbackCell {
  std::mutex lock;
  std::function<void(TrayEvent)> call;
};
/// Shared by the description and `menu_callbacks`.
using TrayCallback = std::shared_ptr<TrayCallbackCell>;
/// Wraps a callable as a `TrayCallback`.
TrayCallback make_tray_callback(std::function<void(TrayEvent)> call);

/// One entry of the menu description.
struct TrayMenuEntry {
  TrayEntryKind kind = TrayEntryKind::Item;
  std::optional<std::string> label;
  MenuEntryId id = AutoId{};
  std::optional<TrayCallback> callback;
  std::optional<bool> initially_checked;
};

/// Everything the tray icon is built from.
struct TrayDescription {
  std::string title;  ///< the tooltip the icon starts with.
  std::vector<TrayMenuEntry> entries;
  std::span<const std::uint8_t> icon;  ///< .ico data the icon starts with.
};

/// The callbacks of the menu entries, by event.
struct MenuCallbacks {
  std::mutex lock;
  std::unordered_map<TrayEvent, TrayCallback, TrayEventHash> by_event;
};

/// A tray listener; sees every event.
using TrayListener = std::function<void(TrayEvent)>;
/// The process-wide list of tray listeners.
struct TrayListeners {
  std::mutex lock;
  std::vector<TrayListener> listeners;
};
/// The process-wide tray listeners, created on first use.
std::shared_ptr<TrayListeners> tray_listeners();

/// The built tray icon with the event numbers its facility knows the menu entries by.
struct TrayHandle {
  std::mutex lock;
  std::shared_ptr<platform::TrayIcon> icon;
  std::unordered_map<TrayEvent, std::uint32_t, TrayEventHash> numbers;
};

/// Sets the check mark of the checkable entry with this event; takes the handle's lock.
void set_tray_check(TrayHandle& handle, const TrayEvent& event, bool checked);
/// Reads that check mark; none when no checkable entry has this event. Takes the lock.
std::optional<bool> tray_check(TrayHandle& handle, const TrayEvent& event);
/// Replaces the icon with one made from .ico data; takes the lock.
Status set_tray_icon(TrayHandle& handle, std::span<const std::uint8_t> ico);
/// Replaces the tooltip; takes the lock.
void set_tray_tooltip(TrayHandle& handle, const std::string& tooltip);

/// The process-wide slot of the built tray icon; empty until the start-up worker fills it.
struct TrayHandleSlot {
  /// Fills the slot.
  void store(std::shared_ptr<TrayHandle> handle);
  /// The handle, or null while the slot is empty.
  std::shared_ptr<TrayHandle> load();

 private:
  std::mutex lock_;
  std::shared_ptr<TrayHandle> handle_;
};
/// The built tray icon, once the start-up worker stored it.
inline TrayHandleSlot tray_handle;

/// The tray menu as the platform facility takes it, with the event of each event number.
struct BuiltTrayMenu {
  std::vector<platform::TrayMenuItem> items;
  std::vector<TrayEvent> events;  ///< indexed by event number.
};

/// How long a start waits for the desktop's tray: at log-in the tray often comes up after
/// the autostart programs, so an autostart start waits longer.
inline constexpr std::chrono::seconds kTrayWait{5};
inline constexpr std::chrono::seconds kAutostartTrayWait{60};

/// Builds the icon on the tray thread, waiting up to `tray_wait` for a tray, and starts the
/// dispatch thread; blocks until the icon exists or its build failed. An error text begins
/// "tray initialization error: " and names the failure.
Result<std::shared_ptr<TrayHandle>> init_tray(const TrayDescription& description,
                                              std::chrono::seconds tray_wait = kTrayWait);
/// What the tray thread hands over: the built icon, or why it could not build one.
using TrayHandOver = Result<std::shared_ptr<TrayHandle>>;
/// The tray thread: builds the icon, hands it (or its failure) over and serves its window for
/// good.
void tray_thread(Sender<TrayEvent> events, Sender<TrayHandOver> hand_over,
                 const TrayDescription& description, std::chrono::seconds tray_wait,
                 std::shared_ptr<MenuCallbacks> callbacks);
/// Numbers the entries, registers their callbacks and returns the menu.
BuiltTrayMenu build_tray_menu(const std::vector<TrayMenuEntry>& entries, std::uint32_t& counter,
                              MenuCallbacks& callbacks);
/// The dispatch thread: hands each event to the listeners, then to its menu callback.
void tray_event_loop(Receiver<TrayEvent> events, std::shared_ptr<TrayListeners> listeners,
                     std::shared_ptr<MenuCallbacks> callbacks);
/// Appends a listener to `tray_listeners`.
void add_tray_listener(TrayListener listener);

/// The actions of the menu entries that do something.
struct TrayActions {
  TrayCallback active;
  TrayCallback settings;
  TrayCallback about;
  TrayCallback close;
};
/// The program's tray: title "Quorbelin", the active icon and the menu Active (checked as
/// `is_active` is now), a separator, Settings, Manage (does nothing), About, a separator, Close.
TrayDescription make_tray_description(const TrayActions& actions);

}  // namespace quorbelin
