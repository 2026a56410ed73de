// The program's key handling on a real X server, typing into xterm: a replacement goes out
// as one burst, keys the user typed ahead of it or amid it are typed again after it, and an
// editing key of the user's that reaches the application amid it makes the engine drop its
// stale text instead of typing from it later.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "../support/eventually.hpp"
#include "base/flags.hpp"
#include "cat_in_xterm.hpp"
#include "engine/key_handling.hpp"
#include "engine/reverse_tree.hpp"
#include "engine/typing_buffer.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_hook_control.hpp"

namespace quorbelin {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

std::string typing_buffer() {
  std::string copy;
  with_typing_state([&](TypingState& s) { copy = s.typing_buffer; });
  return copy;
}

// The user's keyboard: key taps through XTest from a connection of the test's own.
struct User {
  platform::x11::DisplayPtr display = platform::x11::open_display();

  // Xlib asks for XTest and the keymap at their first use: now, so that no tap waits for a
  // held server.
  User() {
    if (!display) return;
    int event_base, error_base, major, minor;
    (void)XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor);
    (void)XKeysymToKeycode(display.get(), XK_space);
  }

  void types(const std::string& text, KeySym held = NoSymbol) {
    queues(text, held);
    XSync(display.get(), False);
  }

  // Sends the taps without waiting for the server to take them.
  void queues(const std::string& text, KeySym held = NoSymbol) {
    Display* d = display.get();
    ::KeyCode modifier = held == NoSymbol ? 0 : XKeysymToKeycode(d, held);
    if (modifier) XTestFakeKeyEvent(d, modifier, True, CurrentTime);
    for (char c : text) {
      KeySym keysym = c == ' '    ? XK_space
                      : c == '\n' ? XK_Return
                      : c == '\b' ? XK_BackSpace
                                  : static_cast<KeySym>(c);
      ::KeyCode keycode = XKeysymToKeycode(d, keysym);
      XTestFakeKeyEvent(d, keycode, True, CurrentTime);
      XTestFakeKeyEvent(d, keycode, False, CurrentTime);
    }
    if (modifier) XTestFakeKeyEvent(d, modifier, False, CurrentTime);
    XFlush(d);
  }
};

// An expansion of about `size` characters.
std::string expansion_of(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "a long line of text ";
  return text;
}

std::string long_expansion() {
  return expansion_of(1000);
}

// Short enough to go out in one piece, which no other program's key lands amid.
std::string paragraph() {
  return expansion_of(40);
}

// Waits until the engine has handled every key and typed what they caused.
bool settled() {
  return wait_until_keys_handled(10s) && eventually([] { return keyboard_hook().is_processing(); });
}

// While it lives, the program holds no input back, and the user's keys stand in for a
// keyboard's own, which it cannot hold: every key of a test comes from a client, which a
// held server serves only once the program lets it go.
struct KeyboardOwnKeys {
  KeyboardOwnKeys() { platform::x11::hold_server_for_bursts(false); }
  ~KeyboardOwnKeys() { platform::x11::hold_server_for_bursts(true); }
  KeyboardOwnKeys(const KeyboardOwnKeys&) = delete;
  KeyboardOwnKeys& operator=(const KeyboardOwnKeys&) = delete;
};

class X11KeyHandling : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display";
    auto tree = nlohmann::ordered_json::parse(R"({
      "longest_input_io": 10,
      "root": {"w": {"t": {"b": {"o>": "by the way"}}}}})");
    tree["root"]["q"]["z"]["o>"] = long_expansion();  // out for a while, as a page of text is
    tree["root"]["p"]["z"]["o>"] = paragraph();
    shorthand_tree().load(tree);
    const MouseKeyboardHook& hook = keyboard_hook();
    hook.on_key_press(spawn_typed_key_thread);
    hook.on_click(on_mouse_click);
    hook.on_special_key(spawn_special_key_thread);
    hook.start();
    ASSERT_TRUE(platform::x11::wait_for_input_hook(10s));
  }
  // The hook thread, then the key handling's threads end before the process does, so none
  // of them outlives the statics.
  static void TearDownTestSuite() {
    platform::x11::stop_input_hook();
    stop_key_handling();
  }

  void SetUp() override {
    user_space_rejoin_action = true;
    is_active = true;
    foreground_selected = true;
    reset_typing_state();
  }

  // Types `text` and waits until the hook has dispatched its presses. The user's XSync
  // returns once the server has taken the keys, which may be before the hook has read them.
  static bool types_through_hook(User& user, const std::string& text) {
    const std::uint64_t before = keyboard_hook().presses_dispatched();
    user.types(text);
    return eventually([&] { return keyboard_hook().presses_dispatched() >= before + text.size(); });
  }
};

// The user's `key` reaches xterm before the replacement of a second «btw», whose burst the
// server keeps waiting (it serves only the user while the user holds it).
void lands_before_a_replacement(User& user, const std::string& key) {
  user.types("btw");
  ASSERT_TRUE(eventually([] { return typing_buffer() == "by the way"; }));
  ASSERT_TRUE(settled());
  XGrabServer(user.display.get());
  user.types(" btw");
  bool replacing = eventually([] { return !keyboard_hook().is_processing(); });
  user.types(key);
  XUngrabServer(user.display.get());
  XSync(user.display.get(), False);
  ASSERT_TRUE(replacing);
  ASSERT_TRUE(settled());
}

TEST_F(X11KeyHandling, AKeyLandingAmidAReplacementIsTypedAgainAfterIt) {
  test_support::CatInXterm xterm;
  xterm.start();
  User user;
  ASSERT_TRUE(user.display);
  KeyboardOwnKeys keyboard;
  lands_before_a_replacement(user, "q");
  // «q» landed before the replacement's Backspaces: it is erased and typed again after it,
  // and the engine takes it there.
  EXPECT_EQ(typing_buffer(), "by the way by the wayq");
  user.types("\n");
  user.types("d", XK_Control_L);
  EXPECT_EQ(xterm.text(), "by the way by the wayq\n");
}

TEST_F(X11KeyHandling, AnEditingKeyAmidAReplacementResetsInsteadOfDrifting) {
  test_support::CatInXterm xterm;
  xterm.start();
  User user;
  ASSERT_TRUE(user.display);
  KeyboardOwnKeys keyboard;
  lands_before_a_replacement(user, "\b");
  EXPECT_EQ(typing_buffer(), "");  // the text around the caret is no longer known

  // In step again: the next shorthand is erased and expanded exactly.
  user.types(" btw");
  ASSERT_TRUE(eventually([] { return typing_buffer() == " by the way"; }));
  ASSERT_TRUE(settled());
  user.types("\n");
  user.types("d", XK_Control_L);
  // The user's Backspace and the replacement's two erased « btw» but for its space.
  EXPECT_EQ(xterm.text(), "by the way y the way by the way\n");
}

TEST_F(X11KeyHandling, AnotherProgramsKeysSentAmidAReplacementAreTakenAfterIt) {
  test_support::CatInXterm xterm;
  xterm.start();
  User user, other;
  ASSERT_TRUE(user.display && other.display);
  // The user's grab keeps the replacement's first requests waiting in the server, and the
  // other program's keys behind them; let go, the server takes either first. Held by the
  // replacement, the keys are taken right after it, as processing resumes exactly where the
  // hook reaches its end; taken before it, they are typed again after it.
  user.types("zp");
  ASSERT_TRUE(eventually([] { return typing_buffer() == paragraph(); }));
  ASSERT_TRUE(settled());
  XGrabServer(user.display.get());
  user.types(" zp");
  const bool replacing = eventually([] { return !keyboard_hook().is_processing(); });
  other.queues(" ok");
  XUngrabServer(user.display.get());
  XSync(user.display.get(), False);
  XSync(other.display.get(), False);
  ASSERT_TRUE(replacing);
  ASSERT_TRUE(eventually([] { return typing_buffer().ends_with(" ok"); })) << typing_buffer();
  ASSERT_TRUE(settled());
  EXPECT_EQ(typing_buffer(), paragraph() + " " + paragraph() + " ok");
  user.types("\n");
  user.types("d", XK_Control_L);
  EXPECT_EQ(xterm.text(), paragraph() + " " + paragraph() + " ok\n");
}

TEST_F(X11KeyHandling, KeysTypedAheadOfAReplacementAreTypedAgainAfterIt) {
  test_support::CatInXterm xterm;
  xterm.start();
  User user;
  ASSERT_TRUE(user.display);
  {
    // The replacement of «w» waits for the output while «, ok» reaches xterm after «btw».
    std::lock_guard hold(output_lock());
    ASSERT_TRUE(types_through_hook(user, "btw, ok"));
  }
  ASSERT_TRUE(settled());
  EXPECT_EQ(typing_buffer(), "by the way, ok");
  user.types("\n");
  user.types("d", XK_Control_L);
  EXPECT_EQ(xterm.text(), "by the way, ok\n");
}

}  // namespace
}  // namespace quorbelin
