#include "engine/key_handling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <thread>

#include "../support/eventually.hpp"
#include "app/window_sensor.hpp"
#include "base/flags.hpp"
#include "engine/reverse_tree.hpp"
#include "engine/typing_buffer.hpp"
#include "platform/fake/foreground_fake.hpp"
#include "platform/fake/input_fake.hpp"
#include "store/settings.hpp"

namespace fake = quorbelin::platform::fake;
namespace platform = quorbelin::platform;
using platform::KeyAction;
using quorbelin::KeyCode;
using quorbelin::KeyText;
using quorbelin::testing::eventually;

namespace {

constexpr auto kTimeout = std::chrono::seconds(10);
constexpr std::uint16_t kBackspace = 0x08;

fake::SentKeyEvent down(std::uint16_t vk) {
  return {KeyAction::down, vk};
}
fake::SentKeyEvent up(std::uint16_t vk) {
  return {KeyAction::up, vk};
}

std::vector<fake::SentKeyEvent> taps(std::initializer_list<std::uint16_t> keys) {
  std::vector<fake::SentKeyEvent> events;
  for (std::uint16_t vk : keys) events.insert(events.end(), {down(vk), up(vk)});
  return events;
}

// The events of a text typed character by character.
std::vector<fake::SentKeyEvent> typed(std::u32string_view text) {
  std::vector<fake::SentKeyEvent> events;
  for (char32_t c : text) events.push_back(fake::typed_character(c));
  return events;
}

std::vector<fake::SentKeyEvent> concat(std::vector<fake::SentKeyEvent> a,
                                       const std::vector<fake::SentKeyEvent>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string typing_buffer() {
  std::string copy;
  quorbelin::with_typing_state([&](quorbelin::TypingState& s) { copy = s.typing_buffer; });
  return copy;
}

struct Typing {
  std::string buffer;
  bool capitalize_pending;
  friend bool operator==(const Typing&, const Typing&) = default;
};

void set_typing(const Typing& t) {
  quorbelin::with_typing_state([&](quorbelin::TypingState& s) {
    s.typing_buffer = t.buffer;
    s.capitalize_pending = t.capitalize_pending;
  });
}

Typing typing() {
  Typing t;
  quorbelin::with_typing_state([&](quorbelin::TypingState& s) {
    t = {s.typing_buffer, s.capitalize_pending};
  });
  return t;
}

// The process's threads now.
std::size_t thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Records what F3 asked the on/off switch to do.
struct SwitchCalls {
  std::mutex lock;
  std::vector<std::pair<bool, bool>> calls;
};

SwitchCalls& switch_calls() {
  static auto* calls = new SwitchCalls;
  return *calls;
}

// The whole road on the fake desktop: the process-wide hook with the program's callbacks, a
// small dictionary, an on program with a selected editor in front.
class KeyHandling : public ::testing::Test {
 protected:
  // Once per process: the hook thread, once started, serves the process until it ends.
  static void SetUpTestSuite() {
    static const bool started = [] {
      quorbelin::shorthand_tree().load(nlohmann::ordered_json::parse(R"({
        "longest_input_io": 10,
        "root": {
          "w": {"t": {"b": {"o>": "by the way"}}},
          "c": {"b": {"a": {"o>": "xyz"}}},
          "t": {"a": {"o>": "a\tb"}}
        }})"));
      quorbelin::set_foreground_check(quorbelin::check_foreground_app);  // as the start-up does
      const auto& hook = quorbelin::keyboard_hook();
      hook.on_key_press(quorbelin::spawn_typed_key_thread);
      hook.on_click(quorbelin::on_mouse_click);
      hook.on_special_key(quorbelin::spawn_special_key_thread);
      hook.on_focus_change(quorbelin::spawn_focus_change);
      hook.start();
      return fake::wait_input_hook_running();
    }();
    ASSERT_TRUE(started);
  }

  void SetUp() override {
    quorbelin::set_active_state_switch(nullptr);
    quorbelin::user_space_rejoin_action = true;
    quorbelin::set_working_window_list({"editor"});
    fake::set_foreground_process({42, "editor"});
    quorbelin::is_active = true;
    quorbelin::foreground_selected = true;
    quorbelin::last_click_selected = false;
    quorbelin::keyboard_hook().enable();
    quorbelin::reset_typing_state();
    fake::clear_output();
  }

  void TearDown() override {
    settle();
    fake::set_send_filter(nullptr);
    quorbelin::set_active_state_switch(nullptr);
  }

  // Waits until the hook has taken every pushed event and the key handling has done its work.
  static void settle() {
    ASSERT_TRUE(fake::wait_input_idle(kTimeout));
    ASSERT_TRUE(quorbelin::wait_until_keys_handled(kTimeout));
    ASSERT_TRUE(fake::wait_input_idle(kTimeout));
  }

  // Presses one key tap per character (lower-case letters, spaces) without waiting.
  static void press_keys(std::string_view text) {
    for (char c : text) {
      std::uint16_t vk = c == ' ' ? 0x20 : static_cast<std::uint16_t>(c - 'a' + 'A');
      fake::push_key_tap(vk, std::string(1, c));
    }
  }

  // Types at a human pace: each key is handled before the next is pressed. (A key pressed
  // while the program types its replacement reaches the application only.)
  static void user_types(std::string_view text) {
    for (char c : text) {
      press_keys(std::string_view(&c, 1));
      settle();
    }
  }
};

}  // namespace

TEST_F(KeyHandling, ShorthandTypedKeyByKeyIsErasedAndExpanded) {
  user_types("btw ");
  settle();
  // After «w»: «tw» erased, «y the way» typed; the space then only joins the buffer.
  auto expected = concat(taps({kBackspace, kBackspace}), typed(U"y the way"));
  EXPECT_EQ(fake::sent_key_events(), expected);
  // The program's own keys, fed back through the hook with their texts, never joined it.
  EXPECT_EQ(typing_buffer(), "by the way ");
}

TEST_F(KeyHandling, EachBurstIsSentWithProcessingSuspended) {
  std::vector<std::pair<fake::SentKeyEvent, bool>> seen;
  fake::set_send_filter([&seen](const fake::SentKeyEvent& e) {
    seen.emplace_back(e, quorbelin::keyboard_hook().is_processing());
    return true;
  });
  user_types("abc");
  settle();
  std::vector<std::pair<fake::SentKeyEvent, bool>> expected;
  for (const auto& e : concat(taps({kBackspace, kBackspace, kBackspace}), typed(U"xyz")))
    expected.emplace_back(e, false);
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(quorbelin::keyboard_hook().is_processing());
  EXPECT_EQ(typing_buffer(), "xyz");
}

TEST_F(KeyHandling, AKeyLandingInsideAReplacementResetsTheTypingState) {
  bool injected = false;
  fake::set_send_filter([&injected](const fake::SentKeyEvent& e) {
    // The user presses «q» just as the first Backspace goes out: it reaches the application
    // amid the replacement, and the engine never sees it.
    if (!injected && e.virtual_key == kBackspace) {
      injected = true;
      fake::push_key_tap('Q', "q");
    }
    return true;
  });
  user_types("btw");
  settle();
  EXPECT_TRUE(injected);
  const auto by_the_way = concat(taps({kBackspace, kBackspace}), typed(U"y the way"));
  EXPECT_EQ(fake::sent_key_events(), by_the_way);  // the burst went out whole
  EXPECT_EQ(typing_buffer(), "");                  // and the stale text was dropped
  // In step again: what follows is taken as usual, a shorthand included.
  fake::set_send_filter(nullptr);
  fake::clear_output();
  user_types("s btw");
  EXPECT_EQ(fake::sent_key_events(), by_the_way);
  EXPECT_EQ(typing_buffer(), "s by the way");
}

TEST_F(KeyHandling, KeysTypedAheadOfAReplacementAreTypedAgainAfterItOrStopIt) {
  const auto by_the_way = typed(U"y the way");
  struct Case {
    const char* name;
    std::function<void()> press_ahead;
    std::vector<fake::SentKeyEvent> sent;
    std::string buffer;
  };
  const Case cases[] = {
      // They reached the application before «w»'s Backspaces: erased and typed again after
      // the replacement, then taken into the buffer in their order.
      {"letters", [] { press_keys("xy"); },
       concat(concat(taps({kBackspace, kBackspace, kBackspace, kBackspace}), by_the_way),
              typed(U"xy")),
       "by the wayxy"},
      {"a capital",
       [] {
         fake::push_key_tap(0xA0, "");
         fake::push_key_tap('X', "X");
       },
       concat(concat(taps({kBackspace, kBackspace, kBackspace}), by_the_way), typed(U"X")),
       "by the wayX"},
      {"a letter beyond ASCII", [] { fake::push_key_tap('E', "\xc3\xa9"); },
       concat(concat(taps({kBackspace, kBackspace, kBackspace}), by_the_way), typed(U"\u00e9")),
       "by the way\xc3\xa9"},
      // What they did cannot be undone and redone: the replacement is dropped.
      {"a Backspace", [] { fake::push_key_tap(kBackspace, "\b"); }, {}, ""},
      {"a click",
       [] {
         fake::push_input_event(quorbelin::platform::ButtonDownEvent{});
         fake::push_input_event(quorbelin::platform::ButtonUpEvent{});
       },
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quorbelin::reset_typing_state();
    fake::clear_output();
    {
      // Hold the screen output so that the keys are surely pressed after «w»'s replacement
      // was decided and before it goes out (a click resets the buffer at once, on the hook's
      // thread, so it must not come before «w» is handled).
      std::lock_guard hold(quorbelin::output_lock());
      press_keys("btw");
      ASSERT_TRUE(eventually([] { return typing_buffer() == "by the way"; }, kTimeout));
      c.press_ahead();
      ASSERT_TRUE(fake::wait_input_idle(kTimeout));
      EXPECT_TRUE(fake::sent_key_events().empty());
    }
    settle();
    EXPECT_EQ(fake::sent_key_events(), c.sent);
    EXPECT_EQ(typing_buffer(), c.buffer);
  }
}

TEST_F(KeyHandling, NothingIsTakenWhileOffOrWithAnUnselectedApplication) {
  for (auto [active, selected] : {std::pair{false, true}, std::pair{true, false}}) {
    quorbelin::is_active = active;
    quorbelin::foreground_selected = selected;
    user_types("btw");
    settle();
    EXPECT_EQ(typing_buffer(), "");
    EXPECT_TRUE(fake::sent_key_events().empty());
  }
}

TEST_F(KeyHandling, TabsOfAnExpansionAreTypedAsSpacesWithoutRejoin) {
  quorbelin::user_space_rejoin_action = false;
  user_types("at ");
  settle();
  EXPECT_EQ(fake::sent_key_events(), concat(taps({kBackspace}), typed(U" b")));
  EXPECT_EQ(typing_buffer(), "a\tb\t");  // the space key is kept as a tab
}

TEST_F(KeyHandling, RefusedSendsLeaveTheBufferWithTheReplacement) {
  fake::set_send_filter([](const fake::SentKeyEvent&) { return false; });
  user_types("abc");
  settle();
  EXPECT_TRUE(fake::sent_key_events().empty());
  EXPECT_EQ(typing_buffer(), "xyz");
  EXPECT_TRUE(quorbelin::keyboard_hook().is_processing());
}

TEST_F(KeyHandling, KeyRules) {
  struct Case {
    const char* name;
    bool rejoin;
    Typing before;
    KeyText key;
    Typing after;
  };
  const Case cases[] = {
      {"backspace after full stop", true, {"ab.", true}, {"\b", KeyCode::backspace}, {"ab", false}},
      {"backspace after space", true, {"ab ", true}, {"\b", KeyCode::backspace}, {"ab", true}},
      {"backspace after tab", true, {"ab\t", true}, {"\b", KeyCode::backspace}, {"ab", false}},
      {"backspace to empty", true, {"a", true}, {"\b", KeyCode::backspace}, {"", false}},
      {"backspace on empty", true, {"", true}, {"\b", KeyCode::backspace}, {"", false}},
      {"left arrow", true, {"ab", true}, {"", KeyCode::left}, {"", false}},
      {"down arrow", true, {"ab", true}, {"", KeyCode::down}, {"", false}},
      {"home", true, {"ab", true}, {"", KeyCode::home}, {"ab", true}},
      {"page down", true, {"ab", true}, {"", KeyCode::page_down}, {"ab", true}},
      {"space as tab", false, {"ab", false}, {" ", KeyCode::space}, {"ab\t", false}},
      {"space kept", true, {"ab", false}, {" ", KeyCode::space}, {"ab ", false}},
      {"tab", true, {"ab", false}, {"\t", KeyCode::tab}, {"ab\t", false}},
      {"tab without text", true, {"ab", false}, {"", KeyCode::tab}, {"ab", false}},
      {"escape", true, {"ab", false}, {"\x1b", quorbelin::key_code(0x1B)}, {"ab\x1b", false}},
      {"delete", true, {"ab", false}, {"", quorbelin::key_code(0x2E)}, {"ab", false}},
      // A character of several bytes is one key's text and one Backspace's worth.
      {"two-byte text",
       true,
       {"ab", false},
       {"\u00f1", quorbelin::key_code(0xBA)},
       {"ab\u00f1", false}},
      {"three-byte text",
       true,
       {"5 ", false},
       {"\u20ac", quorbelin::key_code(0x45)},
       {"5 \u20ac", false}},
      {"two characters",
       true,
       {"ab", false},
       {"\u00b4e", quorbelin::key_code(0x45)},
       {"ab", false}},
      {"an invalid text", true, {"ab", false}, {"\xc3", quorbelin::key_code(0xBA)}, {"ab", false}},
      {"backspace over two bytes",
       true,
       {"Caf\u00e9", true},
       {"\b", KeyCode::backspace},
       {"Caf", true}},
      {"backspace over three bytes",
       true,
       {"\u20ac", true},
       {"\b", KeyCode::backspace},
       {"", false}},
      {"backspace over four bytes",
       true,
       {"ok\U0001F44D", true},
       {"\b", KeyCode::backspace},
       {"ok", true}},
  };
  for (const Case& c : cases) {
    quorbelin::user_space_rejoin_action = c.rejoin;
    set_typing(c.before);
    quorbelin::typed_key_thread(c.key);
    EXPECT_EQ(typing(), c.after) << c.name;
  }
  // An arrow while off leaves the buffer alone.
  quorbelin::is_active = false;
  set_typing({"ab", true});
  quorbelin::typed_key_thread({"", KeyCode::right});
  EXPECT_EQ(typing(), (Typing{"ab", true}));
}

// The Backspaces a replacement sends over characters of several bytes, and what the
// buffer then holds: the screen's text.
TEST_F(KeyHandling, ReplacementsEraseWholeCharacters) {
  struct Case {
    const char* what;
    std::string buffer;
    std::vector<std::string> keys;  // each one key's text
    std::size_t backspaces;         // sent for the last key
    std::string after;
  };
  const Case cases[] = {
      {"a capital after a full stop", "Caf\u00e9", {".", " ", "n"}, 1, "Caf\u00e9. N"},
      {"a capital on a typed key of two bytes",
       "Caf\u00e9",
       {".", " ", "\u00e9"},
       1,
       "Caf\u00e9. \u00c9"},
      {"the caret's case cycle", "R\u00e9sum\u00e9", {"^"}, 6, "R\u00c9SUM\u00c9 "},
      {"the caret after a Backspace over one", "Caf\u00e9", {"\b", "^"}, 3, "CAF "},
      {"the caret after Backspaces over a euro sign",
       "x\u20ac 5",
       {"\b", "\b", "\b", "^"},
       2,
       "X "},
      {"the caret over typed keys of several bytes",
       "",
       {"\u00e9", "t", "\u00e9", "^"},
       4,
       "\u00c9t\u00e9 "},
      {"the caret over a four-byte character", "x\U0001F44D", {"^"}, 3, "X\U0001F44D "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quorbelin::reset_typing_state();
    set_typing({c.buffer, false});
    for (const std::string& text : c.keys) {
      settle();
      fake::clear_output();
      const KeyCode key = text == "\b" ? KeyCode::backspace : quorbelin::key_code(0x41);
      quorbelin::typed_key_thread(KeyText{text, key});
    }
    settle();
    const auto sent = fake::sent_key_events();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), down(kBackspace)),
              static_cast<std::ptrdiff_t>(c.backspaces));
    EXPECT_EQ(typing_buffer(), c.after);
  }
}

TEST_F(KeyHandling, F3SwitchesThroughTheHookAlsoWhileOff) {
  quorbelin::set_active_state_switch([](bool active, bool notify) {
    std::lock_guard guard(switch_calls().lock);
    switch_calls().calls.emplace_back(active, notify);
  });
  switch_calls().calls.clear();
  quorbelin::is_active = false;
  quorbelin::keyboard_hook().disable();  // as the switch leaves the hook when off
  fake::push_key_tap(0x72, "");
  settle();
  EXPECT_TRUE(quorbelin::is_active.load());
  fake::push_key_tap(0x72, "");
  settle();
  EXPECT_FALSE(quorbelin::is_active.load());
  std::lock_guard guard(switch_calls().lock);
  EXPECT_EQ(switch_calls().calls,
            (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
}

TEST_F(KeyHandling, ReturnAndDoubleCtrlShortcutsResetOnlyWhileTyping) {
  const std::vector<std::vector<platform::InputEvent>> specials = {
      {platform::KeyDownEvent{0x0D, "\r"}, platform::KeyUpEvent{0x0D}},
      {platform::KeyDownEvent{0xA2, ""}, platform::KeyDownEvent{0xA3, ""},
       platform::KeyDownEvent{0x56, "\x16"}, platform::KeyUpEvent{0x56}, platform::KeyUpEvent{0xA3},
       platform::KeyUpEvent{0xA2}},
  };
  for (const auto& events : specials) {
    for (bool active : {true, false}) {
      quorbelin::is_active = active;
      set_typing({"ab", true});
      for (const auto& e : events) fake::push_input_event(e);
      settle();
      EXPECT_EQ(typing().buffer.empty(), active);
    }
  }
}

// Keys pushed at once, with the focus going elsewhere between them: those typed before the
// change are the old window's, and a shorthand never spans the two.
TEST_F(KeyHandling, AFocusChangeStartsAfreshBeforeTheNextKeyHoweverSoon) {
  press_keys("so bt");
  fake::push_input_event(platform::FocusChangeEvent{});
  press_keys("w");
  settle();
  EXPECT_EQ(fake::sent_key_events(), std::vector<fake::SentKeyEvent>{});
  EXPECT_EQ(typing_buffer(), "w");
  // A change right after a shorthand's last key, before its replacement went out: the
  // replacement is not made in the other window.
  press_keys("bt");
  settle();
  press_keys("w");
  fake::push_input_event(platform::FocusChangeEvent{});
  settle();
  EXPECT_EQ(fake::sent_key_events(), std::vector<fake::SentKeyEvent>{});
  EXPECT_EQ(typing_buffer(), "");
  // While the program is off the change is not taken.
  user_types("ab");
  quorbelin::is_active = false;
  fake::push_input_event(platform::FocusChangeEvent{});
  settle();
  quorbelin::is_active = true;
  EXPECT_EQ(typing_buffer(), "ab");
}

// The hook's processing is suspended while a replacement goes out: F3 pressed then still
// switches the program off.
TEST_F(KeyHandling, F3AmidAReplacementIsNotLost) {
  std::vector<bool> switched;
  quorbelin::set_active_state_switch(
      [&switched](bool active, bool) { switched.push_back(active); });
  bool injected = false;
  fake::set_send_filter([&injected](const fake::SentKeyEvent& e) {
    if (!injected && e.character == U'y') {
      injected = true;
      fake::push_key_tap(0x72, {});
    }
    return true;
  });
  user_types("btw");
  settle();
  EXPECT_TRUE(injected);
  EXPECT_EQ(switched, std::vector<bool>{false});
  quorbelin::is_active = true;
}

TEST_F(KeyHandling, ClicksResetWhileAClickOrTheSensorSawASelectedApplication) {
  auto click = [] {
    fake::push_input_event(platform::ButtonDownEvent{});
    fake::push_input_event(platform::ButtonUpEvent{});
    settle();
  };
  // The editor is the last selected process seen, so bringing it back resets nothing itself.
  (void)quorbelin::check_foreground_app();
  struct Step {
    const char* exe;
    std::uint32_t pid;
    bool sensor_says_selected;
    bool reset;
    bool answer;
  };
  const Step steps[] = {
      {"calc", 7, false, false, false},  // nothing selected now or at the previous click
      {"editor", 42, true, true, true},  // a click in the selected editor
      {"calc", 7, false, true, false},   // the previous click was in the editor
      {"calc", 7, false, false, false},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    fake::set_foreground_process({steps[i].pid, steps[i].exe});
    quorbelin::foreground_selected = steps[i].sensor_says_selected;
    set_typing({"ab", false});
    click();
    EXPECT_EQ(typing_buffer().empty(), steps[i].reset) << "step " << i;
    EXPECT_EQ(quorbelin::foreground_selected.load(), steps[i].answer) << "step " << i;
    EXPECT_EQ(quorbelin::last_click_selected.load(), steps[i].answer) << "step " << i;
  }
}

TEST_F(KeyHandling, StoppingEndsTheWorkerAfterTheAcceptedKeysAndLaterKeysStartItAgain) {
  quorbelin::stop_key_handling();  // the worker of earlier tests in this process
  const std::size_t before = thread_count();
  {
    // «w»'s replacement waits for the output with «ok» queued behind it.
    std::lock_guard hold(quorbelin::output_lock());
    press_keys("btw");
    ASSERT_TRUE(eventually([] { return typing_buffer() == "by the way"; }, kTimeout));
    press_keys("ok");
    ASSERT_TRUE(fake::wait_input_idle(kTimeout));
    EXPECT_GT(thread_count(), before);
  }
  quorbelin::stop_key_handling();
  // Every accepted key was handled, in order, before the stop returned.
  EXPECT_EQ(
      fake::sent_key_events(),
      concat(concat(taps({kBackspace, kBackspace, kBackspace, kBackspace}), typed(U"y the way")),
             typed(U"ok")));
  EXPECT_EQ(typing_buffer(), "by the wayok");
  // A joined thread may stay listed for a moment after it ended.
  EXPECT_TRUE(eventually([&] { return thread_count() == before; }, kTimeout));
  user_types(" btw");
  EXPECT_EQ(typing_buffer(), "by the wayok by the way");
}

TEST(SpecialKeyThread, F3WithoutASwitchOnlyFlipsTheFlag) {
  quorbelin::set_active_state_switch(nullptr);
  quorbelin::is_active = true;
  quorbelin::spawn_special_key_thread(quorbelin::special_key::f3);
  ASSERT_TRUE(quorbelin::wait_until_keys_handled(kTimeout));
  EXPECT_FALSE(quorbelin::is_active.load());
}
