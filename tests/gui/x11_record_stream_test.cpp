// The record stream's reading of recorded protocol (no display needed): which device each key
// event came from, which ones the core keyboard dropped, the sender's markers, and the keys of a
// keyboard the sender holds.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

// Xlib's macros (None, Bool) would clash with gtest's names: included last.
#include "platform/x11/x11_record_stream.hpp"

namespace quorbelin::platform::x11 {
namespace {

constexpr int kDeviceKeyPress = 67;  // as XInput's event base would make it
constexpr unsigned char kXTestKeyboard = 5, kKeyboard = 6, kCoreKeyboard = 3;
constexpr std::uint32_t kMarkerWindow = 0x400001;

using Event = std::array<unsigned char, 32>;

Event core(int type, unsigned char keycode) {
  Event event{};
  event[0] = static_cast<unsigned char>(type);
  event[1] = keycode;
  return event;
}

Event device(bool press, unsigned char keycode, unsigned char id) {
  Event event = core(press ? kDeviceKeyPress : kDeviceKeyPress + 1, keycode);
  event[31] = id;
  return event;
}

// A key event as a keyboard device makes it: the device's, then the core keyboard's.
std::vector<Event> typed(bool press, unsigned char keycode, unsigned char id) {
  return {device(press, keycode, id), device(press, keycode, kCoreKeyboard)};
}

std::vector<unsigned char> bytes_of(const std::vector<Event>& events) {
  std::vector<unsigned char> bytes;
  for (const Event& event : events) bytes.insert(bytes.end(), event.begin(), event.end());
  return bytes;
}

constexpr std::uint32_t kOwnKeysProperty = 300;

// ChangeProperty of one 32-bit value on `window`: a marker, or of the property that tells the
// sender's own key events.
std::vector<unsigned char> marker(std::uint32_t window, std::uint32_t number,
                                  std::uint32_t property = 301) {
  std::vector<unsigned char> request(28, 0);
  request[0] = X_ChangeProperty;
  request[2] = 7;  // length in words
  std::memcpy(&request[4], &window, 4);
  std::memcpy(&request[8], &property, 4);
  std::memcpy(&request[24], &number, 4);
  return request;
}

std::string describe(const std::vector<RecordedItem>& items) {
  std::string text;
  for (const RecordedItem& item : items) {
    switch (item.kind) {
      case Recorded::key_down:
      case Recorded::key_up:
        text += item.kind == Recorded::key_down ? "down " : "up ";
        text += std::to_string(item.detail);
        text += item.source == KeySource::xtest    ? " xtest"
                : item.source == KeySource::device ? " device"
                                                   : " unknown";
        if (!item.typed) text += " dropped";
        if (item.own) text += " own";
        break;
      case Recorded::marker:
        text += "marker " + std::to_string(item.detail);
        break;
      case Recorded::button_down:
        text += "button " + std::to_string(item.detail);
        break;
      default:
        text += "other";
    }
    text += "; ";
  }
  return text;
}

RecordSetup setup(bool with_devices) {
  RecordSetup setup;
  setup.marker_window = kMarkerWindow;
  setup.own_keys_property = kOwnKeysProperty;
  setup.device_key_press = with_devices ? kDeviceKeyPress : 0;
  setup.xtest_devices[kXTestKeyboard] = true;
  setup.core_keyboards[kCoreKeyboard] = true;
  return setup;
}

// A keyboard's event is recorded as the server takes it in, its core copy when the server
// hands it on, which can be after a marker the server carried out in between: still typed.
TEST(X11RecordStream, AKeyboardsEventWhoseCoreCopyFollowsAMarkerIsTyped) {
  RecordStream stream(setup(true));
  std::vector<RecordedItem> items, batch;
  const auto pressed = bytes_of({device(true, 37, kKeyboard)});
  stream.note_server_data(pressed.data(), pressed.size());
  const auto request = marker(kMarkerWindow, 9);
  stream.note_client_data(request.data(), request.size());
  const auto copied = bytes_of({device(true, 37, kCoreKeyboard)});
  stream.note_server_data(copied.data(), copied.size());
  stream.take(items);
  EXPECT_EQ(describe(items), "marker 9; down 37 device; ");
}

TEST(X11RecordStream, KeyEventsAreToldByTheirDevice) {
  struct Case {
    const char* what;
    bool with_devices;
    std::vector<std::vector<Event>> batches;  // server data, one reply each
    bool marker_after;
    std::string items;
  };
  auto join = [](std::vector<std::vector<Event>> parts) {
    std::vector<Event> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Case cases[] = {
      {"a keyboard's tap",
       true,
       {join({typed(true, 38, kKeyboard), typed(false, 38, kKeyboard)})},
       false,
       "down 38 device; up 38 device; "},
      {"XTest's tap", true, {typed(true, 38, kXTestKeyboard)}, false, "down 38 xtest; "},
      // XTest presses a key the keyboard holds: the core keyboard drops it.
      {"a press the core keyboard drops",
       true,
       {join({typed(true, 54, kKeyboard), {device(true, 54, kXTestKeyboard)}})},
       true,
       "down 54 device; down 54 xtest dropped; marker 9; "},
      // XTest lets go of a key only the keyboard holds: no event of XTest's own device.
      {"a release of another device's key",
       true,
       {{device(false, 50, kCoreKeyboard)}},
       false,
       "up 50 unknown; "},
      {"a device's event and the core keyboard's in two replies",
       true,
       {{device(true, 38, kKeyboard)}, {device(true, 38, kCoreKeyboard)}},
       false,
       "down 38 device; "},
      // The same key pressed by the keyboard right after XTest's: not the core keyboard's copy.
      {"the same key from another device next",
       true,
       {join({typed(true, 38, kXTestKeyboard), typed(true, 38, kKeyboard)})},
       false,
       "down 38 xtest; down 38 device; "},
      {"no devices told",
       false,
       {{core(KeyPress, 38), core(ButtonPress, 1)}},
       false,
       "down 38 unknown; button 1; "},
  };
  for (const Case& c : cases) {
    RecordStream stream(setup(c.with_devices));
    std::vector<RecordedItem> items, batch;
    for (const auto& events : c.batches) {
      const auto bytes = bytes_of(events);
      stream.note_server_data(bytes.data(), bytes.size());
      stream.take(batch);
      items.insert(items.end(), batch.begin(), batch.end());
    }
    if (c.marker_after) {
      const auto request = marker(kMarkerWindow, 9);
      stream.note_client_data(request.data(), request.size());
      stream.take(batch);
      items.insert(items.end(), batch.begin(), batch.end());
    }
    EXPECT_EQ(describe(items), c.items) << c.what;
  }
}

// XIGrabDevice or XIUngrabDevice of the device `id`, as the sender's connection sends it.
constexpr int kXInputOpcode = 131;
std::vector<unsigned char> device_grab(bool grab, std::uint16_t id) {
  std::vector<unsigned char> request(grab ? 24 : 12, 0);
  request[0] = kXInputOpcode;
  request[1] = grab ? X_XIGrabDevice : X_XIUngrabDevice;
  request[2] = static_cast<unsigned char>(request.size() / 4);
  std::memcpy(&request[grab ? 16 : 8], &id, 2);
  return request;
}

// While the sender holds a keyboard, the server records its keys alone (they reach the sender,
// which plays them back later): none of them is told. Its keys before and after the hold, and
// another keyboard's meanwhile, are.
TEST(X11RecordStream, TheKeysOfAKeyboardTheSenderHoldsAreNotTold) {
  RecordSetup with_grabs = setup(true);
  with_grabs.xinput_opcode = kXInputOpcode;
  constexpr unsigned char kOtherKeyboard = 7;
  RecordStream stream(with_grabs);
  std::vector<RecordedItem> items, batch;
  auto server = [&](const std::vector<Event>& events) {
    const auto bytes = bytes_of(events);
    stream.note_server_data(bytes.data(), bytes.size());
  };
  auto sender = [&](const std::vector<unsigned char>& request) {
    stream.note_client_data(request.data(), request.size());
  };
  server(typed(true, 38, kKeyboard));
  sender(device_grab(true, kKeyboard));
  server({device(false, 38, kKeyboard), device(true, 39, kKeyboard)});
  server(typed(true, 40, kOtherKeyboard));
  server({device(false, 39, kKeyboard)});
  sender(device_grab(false, kKeyboard));
  server(typed(true, 39, kKeyboard));
  server({device(true, 41, kKeyboard), core(ButtonPress, 1)});  // the core keyboard dropped it
  sender(marker(kMarkerWindow, 3));
  stream.take(items);
  EXPECT_EQ(describe(items),
            "down 38 device; down 40 device; down 39 device; down 41 device dropped; button 1; "
            "marker 3; ");
}

// The sender tells how many key events it makes next outside a piece (XTest's release of a
// Shift, and the keyboard's own release, which the core keyboard drops, and press): those are
// its own, and the keys after them are not.
TEST(X11RecordStream, TheKeyEventsTheSenderToldOfAreItsOwn) {
  RecordStream stream(setup(true));
  auto sender = marker(kMarkerWindow, 3, kOwnKeysProperty);
  stream.note_client_data(sender.data(), sender.size());
  std::vector<Event> events = typed(false, 62, kXTestKeyboard);
  events.push_back(device(false, 62, kKeyboard));
  for (const auto& part : {typed(true, 62, kKeyboard), typed(true, 38, kKeyboard)})
    events.insert(events.end(), part.begin(), part.end());
  const auto bytes = bytes_of(events);
  stream.note_server_data(bytes.data(), bytes.size());
  std::vector<RecordedItem> items;
  stream.take(items);
  EXPECT_EQ(describe(items),
            "up 62 xtest own; up 62 device dropped own; down 62 device own; down 38 device; ");
}

TEST(X11RecordStream, OnlyTheSendersMarkerWindowCounts) {
  RecordStream stream(setup(true));
  std::vector<unsigned char> requests = marker(kMarkerWindow + 1, 1);
  const auto ours = marker(kMarkerWindow, 2);
  requests.insert(requests.end(), ours.begin(), ours.end());
  stream.note_client_data(requests.data(), requests.size());
  std::vector<RecordedItem> items;
  stream.take(items);
  EXPECT_EQ(describe(items), "marker 2; ");
}

}  // namespace
}  // namespace quorbelin::platform::x11
