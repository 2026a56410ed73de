#include "engine/synthetic_typing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/key_code_parser.hpp"
#include "platform/fake/input_fake.hpp"

namespace fake = quorbelin::platform::fake;
using quorbelin::CharKey;
using quorbelin::KeyCode;
using quorbelin::MouseKeyboardHook;
using quorbelin::platform::InitialKeyStates;
using quorbelin::platform::KeyAction;

namespace {

constexpr std::uint16_t kRShift = 0xA1, kLShift = 0xA0;

fake::SentKeyEvent down(std::uint16_t vk) {
  return {KeyAction::down, vk};
}
fake::SentKeyEvent up(std::uint16_t vk) {
  return {KeyAction::up, vk};
}

class SyntheticTyping : public ::testing::Test {
 protected:
  void TearDown() override { fake::reset_input(); }

  // Types with the given keyboard state read at the hook's creation.
  std::vector<fake::SentKeyEvent> typed(std::string_view text, InitialKeyStates keys = {}) {
    fake::set_initial_key_states(keys);
    quorbelin::type_text(MouseKeyboardHook::create(), text);
    return fake::sent_key_events();
  }
};

}  // namespace

TEST(KeyForChar, ControlCharactersTapKeysAndTheRestIsTypedAsItself) {
  struct Case {
    char32_t character;
    CharKey expected;
  };
  const CharKey as_itself{std::nullopt, true};
  const Case cases[] = {
      {U'a', as_itself},
      {U' ', as_itself},
      {U'~', as_itself},
      {U'\u00e9', as_itself},
      {U'\u20ac', as_itself},
      {U'\U0001F600', as_itself},
      {U'\t', {KeyCode::tab}},
      {U'\b', {KeyCode::backspace}},
      {U'\x1b', {KeyCode{0x1B}}},
      // Both ways of ending a line press Return.
      {U'\n', {KeyCode::return_key}},
      {U'\r', {KeyCode::return_key}},
      {U'\x7f', {}},
      {U'\u0085', {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quorbelin::key_for_char(c.character), c.expected)
        << "U+" << std::hex << static_cast<std::uint32_t>(c.character);
  }
}

TEST_F(SyntheticTyping, TypesEachCharacterAsItself) {
  struct Case {
    const char* text;
    InitialKeyStates keys;
    std::vector<fake::SentKeyEvent> expected;
  };
  const InitialKeyStates caps{.caps_lock_on = true};
  const auto type = fake::typed_character;
  const fake::SentKeyEvent return_down = down(0x0D), return_up = up(0x0D);
  const Case cases[] = {
      {"Hi!", {}, {type(U'H'), type(U'i'), type(U'!')}},
      {"\u00e9\u4e2d\u20ac", {}, {type(U'\u00e9'), type(U'\u4e2d'), type(U'\u20ac')}},
      // Under Caps Lock letters come out in capitals, as Caps Lock makes them; the rest as
      // written.
      {"a1(\u00e9\u00c9", caps,
       {type(U'A'), type(U'1'), type(U'('), type(U'\u00c9'), type(U'\u00c9')}},
      // A line ends with one Return, whichever way it is written.
      {"a\nb\r\nc\rd", {},
       {type(U'a'), return_down, return_up, type(U'b'), return_down, return_up, type(U'c'),
        return_down, return_up, type(U'd')}},
      {"\t", {}, {down(0x09), up(0x09)}},
      {"A", {.right_shift_down = true}, {up(kRShift), type(U'A'), down(kRShift)}},
      {"ab",
       {.left_shift_down = true},
       {up(kLShift), type(U'a'), type(U'b'), down(kLShift)}},
      // Both Shift keys held: both are lifted and both put back.
      {"ab",
       {.left_shift_down = true, .right_shift_down = true},
       {up(kLShift), up(kRShift), type(U'a'), type(U'b'), down(kRShift), down(kLShift)}},
  };
  for (const Case& c : cases) {
    fake::clear_output();
    EXPECT_EQ(typed(c.text, c.keys), c.expected) << c.text;
  }
}

TEST_F(SyntheticTyping, AReplacementIsOneBurstInThePartsOrder) {
  struct Case {
    const char* text;
    std::size_t erase;
    InitialKeyStates keys;
    std::vector<fake::OutputStep> expected;
  };
  const fake::OutputStep begin = fake::BurstBegin{}, end = fake::BurstEnd{};
  const Case cases[] = {
      {"Hi",
       2,
       {},
       {begin, down(0x08), up(0x08), down(0x08), up(0x08), fake::typed_character(U'H'),
        fake::typed_character(U'i'), end}},
      // Backspaces alone erase under the user's Shift: nothing is lifted or put back.
      {"", 1, {.left_shift_down = true}, {begin, down(0x08), up(0x08), end}},
      // A held Shift is lifted after a pause that holds the burst's next event back, and put
      // back in a burst of its own once the text is out and the keyboard has been read.
      {"aB",
       1,
       {.left_shift_down = true},
       {begin, down(0x08), up(0x08), fake::Pause{3}, up(kLShift), fake::typed_character(U'a'),
        fake::typed_character(U'B'), end, begin, down(kLShift), end}},
  };
  for (const Case& c : cases) {
    fake::clear_output();
    fake::set_initial_key_states(c.keys);
    auto outcome = quorbelin::type_text(MouseKeyboardHook::create(), c.text, c.erase);
    EXPECT_EQ(outcome, quorbelin::platform::BurstOutcome::intact) << c.text;
    EXPECT_EQ(fake::output_steps(), c.expected) << c.text;
  }
}

TEST_F(SyntheticTyping, KeysTypedAheadAreErasedOneBackspaceACharacter) {
  struct Case {
    const char* ahead;
    long backspaces;  // with the replacement's own one
  };
  for (auto [ahead, backspaces] :
       {Case{"ab", 3}, Case{"\u00e9", 2}, Case{"\u20ac 5", 4}, Case{"\U0001F44Dx", 3}}) {
    fake::clear_output();
    const quorbelin::TypedAhead typed_ahead = [ahead] { return std::string(ahead); };
    quorbelin::type_text(MouseKeyboardHook::create(), "y", 1, typed_ahead);
    const auto sent = fake::sent_key_events();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), down(0x08)), backspaces) << ahead;
  }
}

TEST_F(SyntheticTyping, AShiftLetGoOfWhileTypingStaysUp) {
  // The user releases the held Shift while the text is typed: pressing it again afterwards
  // would leave it stuck for every key that follows.
  for (const InitialKeyStates& held :
       {InitialKeyStates{.left_shift_down = true}, InitialKeyStates{.right_shift_down = true},
        InitialKeyStates{.left_shift_down = true, .right_shift_down = true}}) {
    fake::clear_output();
    fake::set_initial_key_states(held);
    MouseKeyboardHook hook = MouseKeyboardHook::create();
    fake::set_send_filter([](const fake::SentKeyEvent& e) {
      if (e.character == U'a') fake::set_initial_key_states({});
      return true;
    });
    quorbelin::type_text(hook, "ab");
    fake::set_send_filter({});
    const auto sent = fake::sent_key_events();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), fake::typed_character(U'b')) << held.right_shift_down;
  }
}

TEST_F(SyntheticTyping, GoesOnAfterRefusedEventsAndRestoresShift) {
  // The platform refuses every H: the rest of the text and the Shift bookkeeping go on.
  fake::set_send_filter([](const fake::SentKeyEvent& e) { return e.character != U'H'; });
  EXPECT_EQ(typed("Hi", {.right_shift_down = true}),
            (std::vector{up(kRShift), fake::typed_character(U'i'), down(kRShift)}));
}

TEST_F(SyntheticTyping, InvalidUtf8IsSkipped) {
  EXPECT_EQ(typed("a\xff\xc3z"),
            (std::vector{fake::typed_character(U'a'), fake::typed_character(U'z')}));
}

TEST_F(SyntheticTyping, SendEventsStopsAtTheFirstFailure) {
  int sends = 0;
  fake::set_send_filter([&sends](const fake::SentKeyEvent&) { return ++sends != 2; });
  auto status = quorbelin::send_events({{KeyAction::down, KeyCode::backspace},
                                        {KeyAction::up, KeyCode::backspace},
                                        {KeyAction::down, KeyCode::backspace}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Error at sending event");
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(fake::sent_key_events(), std::vector{down(0x08)});
}

TEST_F(SyntheticTyping, TapKeySendsNoKeyUpAfterAFailedKeyDown) {
  fake::set_send_filter([](const fake::SentKeyEvent& e) { return e.action != KeyAction::down; });
  auto status = quorbelin::tap_key(KeyCode::space);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Error at sending event");
  EXPECT_TRUE(fake::sent_key_events().empty());
  fake::set_send_filter(nullptr);
  EXPECT_TRUE(quorbelin::tap_key(KeyCode::space).ok());
  EXPECT_EQ(fake::sent_key_events(), (std::vector{down(0x20), up(0x20)}));
}

TEST_F(SyntheticTyping, SuspendsProcessingForTheWholeTextOnly) {
  MouseKeyboardHook hook = MouseKeyboardHook::create();
  hook.resume_processing();
  std::vector<bool> processing_at_send;
  fake::set_send_filter([&](const fake::SentKeyEvent&) {
    processing_at_send.push_back(hook.is_processing());
    return true;
  });
  quorbelin::type_text(hook, "Ok");
  EXPECT_EQ(processing_at_send, std::vector<bool>(2, false));
  EXPECT_TRUE(hook.is_processing());

  hook.suspend_processing();  // a caller that suspended already keeps it suspended
  quorbelin::type_text(hook, "k");
  EXPECT_FALSE(hook.is_processing());
}
