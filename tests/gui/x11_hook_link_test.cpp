// The link between the hook and a burst, without a display: each key press of the user's is
// either handed on before the burst, for the caller to find as typed ahead of it, or kept for
// the burst's repair, never both and never neither; the burst's own keys are told apart from
// the user's amid it; and what the user did amid it is told as the repair needs it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// Xlib's macros (None, Bool) would clash with gtest's names: included last.
#include "platform/x11/x11_hook_link.hpp"

namespace quorbelin::platform::x11 {
namespace {

using namespace std::chrono_literals;

TEST(X11HookLink, APressIsHandedOnBeforeABurstOpensOrKeptForIt) {
  const RecordedKey press{38, true, KeySource::device, true};
  ASSERT_EQ(key_owner(press, false), KeyOwner::user);  // no burst: handed on
  std::atomic<bool> handed_on{false};
  std::thread hook([&] {
    std::this_thread::sleep_for(5ms);  // the handler queues the key meanwhile
    handed_on = true;
    press_handed_on();
  });
  open_link_burst();
  EXPECT_TRUE(handed_on) << "the burst opened while the press was still being handed on";
  hook.join();

  EXPECT_EQ(key_owner(press, false), KeyOwner::user_kept);
  note_user_key_text("a", 0x41);
  press_handed_on();
  const std::vector<UserInputAmid> input = take_user_input();
  ASSERT_EQ(input.size(), 1u);
  EXPECT_EQ(input[0].text, "a");
  EXPECT_EQ(close_link_burst(), BurstOutcome::user_input_inside);
  EXPECT_EQ(key_owner(press, false), KeyOwner::user);
  press_handed_on();
}

// The test thread plays the sender; the hook's side is called from here as the hook thread
// would, in recorded order, after a hook thread of its own has marked recording on.
struct Burst {
  Burst() {
    std::thread([] { set_hook_recording(true); }).join();
    open_link_burst();
  }
  ~Burst() {
    forgo_repair();
    (void)close_link_burst();
  }
  // Expects a piece of own presses and releases (each key tapped) and records its start.
  std::uint32_t piece(const std::vector<std::uint8_t>& keys, std::size_t first_origin) {
    std::vector<OwnEvent> events;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      events.push_back({keys[i], true, first_origin + 2 * i});
      events.push_back({keys[i], false, first_origin + 2 * i + 1});
    }
    const std::uint32_t start = number_marker(nullptr);
    expect_own_events(events, start);
    acknowledge_marker(start);
    return number_marker(nullptr);
  }
  static KeyOwner press(std::uint8_t keycode, KeySource source, bool modifier_held = false) {
    KeyOwner owner = key_owner({keycode, true, source, true}, modifier_held);
    press_handed_on();
    return owner;
  }
};

constexpr auto xtest = KeySource::xtest;
constexpr auto device = KeySource::device;

TEST(X11HookLink, OwnKeysAmidAPieceAreToldFromTheUsersAndTheUsersArePlaced) {
  Burst burst;
  const std::uint32_t end = burst.piece({10, 11, 12}, 0);
  EXPECT_EQ(Burst::press(10, xtest), KeyOwner::own);
  EXPECT_EQ(Burst::press(40, device), KeyOwner::user_kept);  // a keyboard's, amid the piece
  note_user_key_text("x", 0x58);
  EXPECT_EQ(key_owner({10, false, xtest, true}, false), KeyOwner::own);
  EXPECT_EQ(Burst::press(11, xtest), KeyOwner::own);
  EXPECT_EQ(Burst::press(41, xtest), KeyOwner::user_kept);  // not among the piece's own
  note_user_key_text("\b", 0x08);
  EXPECT_EQ(Burst::press(12, xtest), KeyOwner::own);
  acknowledge_marker(end);
  EXPECT_EQ(Burst::press(11, xtest), KeyOwner::user_kept);  // after the piece: not its own
  note_user_key_text("y", 0x59);
  EXPECT_EQ(Burst::press(42, device), KeyOwner::user_kept);
  note_user_key_text("\xc3\xa9", 0);  // é, a character beyond ASCII
  EXPECT_EQ(Burst::press(43, device), KeyOwner::user_kept);
  note_user_key_text("\x7f", 0x2E);  // Delete's control character
  const std::vector<UserInputAmid> input = take_user_input();
  ASSERT_EQ(input.size(), 5u);
  struct Want {
    std::size_t after;
    const char* text;
    bool plain, backspace;
  };
  const Want want[] = {{2, "x", true, false},
                       {4, "\b", false, true},
                       {6, "y", true, false},
                       {6, "\xc3\xa9", true, false},
                       {6, "\x7f", false, false}};
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(input[i].after_events, want[i].after) << i;
    EXPECT_EQ(input[i].text, want[i].text) << i;
    EXPECT_EQ(input[i].plain, want[i].plain) << i;
    EXPECT_EQ(input[i].backspace, want[i].backspace) << i;
  }
}

// A modifier's own press types nothing; the burst's keys that go out while one is held are
// told, once, as shortcuts; a focus change is told too.
TEST(X11HookLink, KeysUnderAModifierAndAFocusChangeAreTold) {
  Burst burst;
  const std::uint32_t end = burst.piece({10, 11}, 0);
  EXPECT_EQ(Burst::press(37, device), KeyOwner::user_kept);
  note_user_key_text({}, 0xA2);  // Ctrl
  EXPECT_EQ(Burst::press(10, xtest, true), KeyOwner::own);
  EXPECT_EQ(Burst::press(11, xtest, true), KeyOwner::own);
  acknowledge_marker(end);
  note_recorded_focus_change();
  const std::vector<UserInputAmid> input = take_user_input();
  ASSERT_EQ(input.size(), 2u);
  EXPECT_TRUE(input[0].modifier);
  EXPECT_EQ(input[0].after_events, 0u);
  EXPECT_FALSE(input[0].plain);
  EXPECT_TRUE(input[1].focus_change);
  EXPECT_FALSE(input[1].plain);
}

// The end of a burst: what the user typed up to the close is taken, and nothing after it is
// kept, so that no press is kept and then never taken.
TEST(X11HookLink, ABurstClosesOnlyWithNothingKeptAndKeepsNothingAfter) {
  Burst burst;
  const std::uint32_t end = burst.piece({10}, 0);
  EXPECT_EQ(Burst::press(10, xtest), KeyOwner::own);
  acknowledge_marker(end);
  EXPECT_EQ(Burst::press(40, device), KeyOwner::user_kept);
  const auto waiting = take_user_input_or_close();
  ASSERT_TRUE(waiting.has_value()) << "a press that waits for its text keeps the burst open";
  EXPECT_TRUE(waiting->empty());
  note_user_key_text("a", 0x41);
  const auto kept = take_user_input_or_close();
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].text, "a");
  EXPECT_FALSE(take_user_input_or_close().has_value());
  EXPECT_EQ(Burst::press(40, device), KeyOwner::user);
  EXPECT_EQ(close_link_burst(), BurstOutcome::user_input_inside);
}

}  // namespace
}  // namespace quorbelin::platform::x11
