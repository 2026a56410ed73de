/*
 * Tests the keyboard hook through the fake input layer: each test builds a hook whose callbacks
 * append strings to a shared list, starts it, pushes events and compares what the callbacks saw.
 * Callbacks run on the hook's thread while the test thread reads the list, so both sides take the
 * same mutex. feed waits until the fake input is idle before taking the list, and takes it by
 * exchange so each call returns only what its own events caused.
 */
#include "engine/keyboard_hook.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/fake/input_fake.hpp"

namespace fake = quorbelin::platform::fake;
namespace platform = quorbelin::platform;
using quorbelin::KeyCode;
using quorbelin::KeyText;
using quorbelin::MouseKeyboardHook;
using quorbelin::SpecialKey;

namespace {

// 0xA2 is 162 in decimal and 0xA3 is 163, which is why Ctrl presses are recorded as "key:162:" and
// "key:163:".
constexpr std::uint16_t kLCtrl = 0xA2, kRCtrl = 0xA3, kLShift = 0xA0, kCaps = 0x14;

// What reached the callbacks, in order: "key:<vk>:<text>", "click", "special:<code>".
class KeyboardHook : public ::testing::Test {
 protected:
  void SetUp() override { hook_ = make_hook(); }
  // Tests that count hook runs, such as the one expecting zero before start, rely on the fake
  // input being reset between tests.
  void TearDown() override { fake::reset_input(); }

  // The callbacks capture the fixture, not the hook, so the hook can be replaced by assignment as
  // the right-Ctrl test does. The virtual key is written in decimal, so 0x41 is recorded as
  // "key:65:a".
  MouseKeyboardHook make_hook() {
    MouseKeyboardHook hook = MouseKeyboardHook::create();
    hook.on_key_press([this](const KeyText& k) {
      record("key:" + std::to_string(quorbelin::virtual_key(k.key)) + ":" + k.text);
    });
    hook.on_click([this] { record("click"); });
    hook.on_special_key([this](SpecialKey code) { record("special:" + std::to_string(code)); });
    return hook;
  }

  void start() {
    hook_.start();
    ASSERT_TRUE(fake::wait_input_hook_running());
  }

  // Feeds the events through the running hook and gives what the callbacks saw.
  std::vector<std::string> feed(const std::vector<platform::InputEvent>& events) {
    for (const auto& event : events) fake::push_input_event(event);
    // Without this wait the list could be taken before the hook thread has dispatched the pushed
    // events.
    EXPECT_TRUE(fake::wait_input_idle());
    std::lock_guard guard(lock_);
    return std::exchange(seen_, {});
  }

  // Called on the hook's thread, possibly while feed or a test body reads seen_ on the test
  // thread.
  void record(std::string what) {
    std::lock_guard guard(lock_);
    seen_.push_back(std::move(what));
  }

  MouseKeyboardHook hook_;
  std::mutex lock_;
  std::vector<std::string> seen_;
};

platform::InputEvent down(std::uint16_t vk, std::string text = {}) {
  return platform::KeyDownEvent{vk, std::move(text)};
}
platform::InputEvent up(std::uint16_t vk) {
  return platform::KeyUpEvent{vk};
}

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(KeyboardHook, F3GivesOneSpecialKeyAlsoWhileDisabled) {
  start();
  for (bool enabled : {true, false}) {
    enabled ? hook_.enable() : hook_.disable();
    // F3 and Return give special keys 4 and 5 in both states, so the user can still switch the
    // program on while the hook is disabled.
    EXPECT_EQ(feed({down(0x72), up(0x72)}), Strings{"special:4"}) << enabled;
    EXPECT_EQ(feed({down(0x0D, "\r"), up(0x0D)}), Strings{"special:5"}) << enabled;
  }
}

TEST_F(KeyboardHook, CtrlLettersAreSpecialOnlyWithBothCtrlKeys) {
  start();
  const std::pair<std::uint16_t, SpecialKey> letters[] = {
      {0x56, 0}, {0x43, 1}, {0x59, 2}, {0x5A, 3}};
  for (auto [vk, code] : letters) {
    // The control character is the letter's code minus 0x40: 0x56 gives 0x16, the text a Ctrl+V
    // press carries.
    std::string control(1, static_cast<char>(vk - 0x40));
    // One Ctrl key leaves the letter an ordinary press; with both held, the letter becomes special
    // while the Ctrl presses themselves still reach on_key_press.
    EXPECT_EQ(feed({down(kLCtrl), down(vk, control), up(vk), up(kLCtrl)}),
              (Strings{"key:162:", "key:" + std::to_string(vk) + ":" + control}));
    EXPECT_EQ(feed({down(kLCtrl), down(kRCtrl), down(vk, control), up(vk), up(kRCtrl), up(kLCtrl)}),
              (Strings{"key:162:", "key:163:", "special:" + std::to_string(code)}));
  }
  // Other letters stay ordinary keys with both Ctrl keys held.
  EXPECT_EQ(feed({down(kLCtrl), down(kRCtrl), down(0x41, "\x01"), up(0x41)}),
            (Strings{"key:162:", "key:163:", "key:65:\x01"}));
}

// An expansion on its way suspends processing: the user's presses then reach no callback (the
// burst tells of them), but F3, Return and clicks land as they would after it.
TEST_F(KeyboardHook, WhileSuspendedOnlyTheUsersSpecialKeysClicksAndFocusChangesAreDispatched) {
  hook_.on_focus_change([this] { record("focus"); });
  start();
  // While suspended, the Shift and Ctrl presses reach no callback, yet their up/down state is
  // still kept, as the next lines check.
  hook_.suspend_processing();
  EXPECT_EQ(feed({down(kLShift), down(0x41, "A"), up(0x41), down(0x72), up(0x72),
                  platform::ButtonDownEvent{}, platform::ButtonUpEvent{},
                  platform::FocusChangeEvent{}, down(kLCtrl), down(kRCtrl)}),
            (Strings{"special:4", "click", "focus"}));
  EXPECT_TRUE(hook_.shift_left());
  hook_.resume_processing();
  // The Ctrl keys pressed while suspended still count for the special keys.
  EXPECT_EQ(feed({down(0x56, "\x16"), up(0x56)}), Strings{"special:0"});
  EXPECT_EQ(feed({up(kLShift)}), Strings{});
  EXPECT_FALSE(hook_.shift_left());
}

// The program's own keys are tracked, never taken for the user's, whatever the switches say.
TEST_F(KeyboardHook, OwnKeysAreOnlyTracked) {
  start();
  for (bool processing : {true, false}) {
    processing ? hook_.resume_processing() : hook_.suspend_processing();
    // Events whose last field is true are the program's own: they reach no callback whether
    // processing is on or off, but Shift's state still follows them.
    EXPECT_EQ(
        feed({platform::KeyDownEvent{kLShift, {}, false, true},
              platform::KeyDownEvent{0x0D, "\r", false, true}, platform::KeyUpEvent{0x0D, true},
              platform::KeyDownEvent{0x72, {}, false, true}, platform::KeyUpEvent{0x72, true}}),
        Strings{})
        << processing;
    EXPECT_TRUE(hook_.shift_left());
    EXPECT_EQ(feed({platform::KeyUpEvent{kLShift, true}}), Strings{});
    EXPECT_FALSE(hook_.shift_left());
  }
}

// A burst's sender types such a press again itself: handed on here too, it would count twice.
TEST_F(KeyboardHook, APressKeptByABurstCountsForTheKeysHeldOnly) {
  start();
  const std::uint64_t before = hook_.presses_dispatched();
  // A KeyDownEvent whose third field is true updates the held keys but is neither dispatched nor
  // counted in presses_dispatched; the ordinary press after it adds exactly one.
  EXPECT_EQ(feed({platform::KeyDownEvent{kLShift, {}, true},
                  platform::KeyDownEvent{0x41, "A", true}, up(0x41)}),
            Strings{});
  EXPECT_TRUE(hook_.shift_left());
  EXPECT_EQ(hook_.presses_dispatched(), before);
  EXPECT_EQ(feed({down(0x42, "b")}), Strings{"key:66:b"});
  EXPECT_EQ(hook_.presses_dispatched(), before + 1);
}

TEST_F(KeyboardHook, ClickOnlyWithoutAMoveAndOnlyWhileEnabled) {
  start();
  using platform::ButtonDownEvent, platform::ButtonUpEvent, platform::MouseMoveEvent;
  EXPECT_EQ(feed({ButtonDownEvent{}, ButtonUpEvent{}}), Strings{"click"});
  // A move between press and release cancels the click; a wheel event does not.
  EXPECT_EQ(feed({ButtonDownEvent{}, MouseMoveEvent{}, ButtonUpEvent{}}), Strings{});
  // A move before the press does not count: the press clears it.
  EXPECT_EQ(feed({MouseMoveEvent{}, ButtonDownEvent{}, platform::WheelEvent{}, ButtonUpEvent{}}),
            Strings{"click"});
  hook_.disable();
  EXPECT_EQ(feed({ButtonDownEvent{}, ButtonUpEvent{}, down(0x41, "a"), up(0x41)}), Strings{});
  hook_.enable();
  EXPECT_EQ(feed({down(0x41, "a"), up(0x41)}), Strings{"key:65:a"});
}

TEST_F(KeyboardHook, CapsLockFlipsOnEveryKeyDownIncludingRepeats) {
  start();
  EXPECT_FALSE(hook_.caps_lock());
  // Each key down flips the state, repeats included: three downs give on, and one more gives off.
  feed({down(kCaps), down(kCaps), down(kCaps), up(kCaps)});
  EXPECT_TRUE(hook_.caps_lock());
  feed({down(kCaps), up(kCaps)});
  EXPECT_FALSE(hook_.caps_lock());
}

TEST_F(KeyboardHook, SecondStartStartsNoSecondThread) {
  start();
  hook_.disable();
  hook_.start();  // turns processing and enabled on again, nothing more
  EXPECT_EQ(feed({down(0x41, "a"), up(0x41)}), Strings{"key:65:a"});
  EXPECT_EQ(fake::input_hook_runs(), 1u);
}

TEST_F(KeyboardHook, QuickStartsLaunchOneThread) {
  // Both starts come before the hook thread is running, and still only one run is counted.
  hook_.start();
  hook_.start();
  ASSERT_TRUE(fake::wait_input_hook_running());
  EXPECT_EQ(feed({down(0x41, "a")}), Strings{"key:65:a"});
  EXPECT_EQ(fake::input_hook_runs(), 1u);
}

TEST_F(KeyboardHook, NothingIsDispatchedBeforeStart) {
  EXPECT_FALSE(hook_.is_processing());
  EXPECT_EQ(fake::input_hook_runs(), 0u);
}

TEST_F(KeyboardHook, ReadsTheInitialKeyStates) {
  struct Case {
    platform::InitialKeyStates keys;
    bool caps, shift_left, shift_right;
  };
  const Case cases[] = {
      {{}, false, false, false},
      {{.caps_lock_on = true}, true, false, false},
      {{.left_shift_down = true}, false, true, false},
      {{.right_shift_down = true}, false, false, true},
      // Both held: each side is told apart.
      {{.left_shift_down = true, .right_shift_down = true}, false, true, true},
  };
  for (const Case& c : cases) {
    fake::set_initial_key_states(c.keys);
    // The states are read when the hook is created, so each case sets them first and builds a new
    // hook.
    MouseKeyboardHook hook = MouseKeyboardHook::create();
    EXPECT_EQ(hook.caps_lock(), c.caps);
    EXPECT_EQ(hook.shift_left(), c.shift_left);
    EXPECT_EQ(hook.shift_right(), c.shift_right);
  }
}

TEST_F(KeyboardHook, RightCtrlHeldAtCreationIsNotAlsoTheLeftOne) {
  fake::set_initial_key_states({.right_ctrl_down = true});
  hook_ = make_hook();
  start();
  // Only the right Ctrl counts as held, so Ctrl+V stays an ordinary key rather than special key 0.
  EXPECT_EQ(feed({down(0x56, "\x16"), up(0x56)}), Strings{"key:86:\x16"});
}

TEST_F(KeyboardHook, TracksTheProgramsOwnKeysBeforeTheSendReturns) {
  start();
  ASSERT_TRUE(platform::send_key_event(platform::KeyAction::down, 0x41));
  ASSERT_TRUE(platform::send_key_event(platform::KeyAction::down, kLShift));
  // No feed or wait is needed, because the own key was tracked before send_key_event returned.
  EXPECT_TRUE(hook_.shift_left());  // no wait: handled before the send returned
  std::lock_guard guard(lock_);
  EXPECT_EQ(seen_, Strings{}) << "the program's own keys taken for the user's";
}
