#include "engine/typing_repair.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace quorbelin {
namespace {

// One thing that happened on the screen, in the order the platform recorded it.
struct Happening {
  std::size_t at;     // the burst's event number it came before (user input) or is (own)
  int user_first;     // user input before the own event of the same number
  std::size_t order;  // among the user's input
  const platform::UserInputAmid* input;  // none for an own event
  const TypedEffect* effect;
  bool starts_round;
};

std::vector<Happening> happenings(const BurstRecord& record) {
  std::vector<Happening> all;
  for (const auto& [first, end] : record.rounds) {
    for (std::size_t event = first; event < end && event < record.effects.size(); ++event)
      all.push_back({event, 1, 0, nullptr, &record.effects[event], event == first});
  }
  for (std::size_t i = 0; i < record.input.size(); ++i)
    all.push_back({record.input[i].after_events, 0, i, &record.input[i], nullptr, false});
  std::stable_sort(all.begin(), all.end(), [](const Happening& a, const Happening& b) {
    if (a.at != b.at) return a.at < b.at;
    if (a.user_first != b.user_first) return a.user_first < b.user_first;
    return a.order < b.order;
  });
  return all;
}

// A character on the screen; one that is not known matches nothing.
struct Cell {
  std::string character;
  bool known;
};

// A character the user typed, or a Backspace; Shift, own presses lost and modifiers type
// nothing.
bool types_something(const platform::UserInputAmid& amid) {
  return !amid.own_press_lost && (amid.backspace || (amid.plain && !amid.shift));
}

}  // namespace

std::string user_characters(const std::vector<platform::UserInputAmid>& input) {
  std::string text;
  for (const platform::UserInputAmid& amid : input) {
    if (types_something(amid)) text += amid.backspace ? std::string("\b") : amid.text;
  }
  return text;
}

std::vector<std::string> wanted_characters(std::string_view text,
                                           const std::vector<platform::UserInputAmid>& input) {
  std::vector<std::string> wanted;
  for (TypedCharacter& typed : typed_characters(text)) wanted.push_back(std::move(typed.text));
  for (const platform::UserInputAmid& amid : input) {
    if (!types_something(amid)) continue;
    if (amid.backspace) {
      if (!wanted.empty()) wanted.pop_back();
      continue;
    }
    for (TypedCharacter& typed : typed_characters(amid.text))
      wanted.push_back(std::move(typed.text));
  }
  return wanted;
}

std::vector<TypedCharacter> typed_characters(std::string_view text) {
  std::vector<TypedCharacter> characters;
  std::int32_t offset = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  while (offset < length) {
    const std::int32_t at = offset;
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) continue;  // an invalid sequence has no key
    // A carriage return and line feed together end one line.
    if (c == '\r' && offset < length && bytes[offset] == '\n') ++offset;
    CharKey key = key_for_char(static_cast<char32_t>(c));
    if (!key.key && !key.as_itself) continue;
    characters.push_back({std::string(text.substr(static_cast<std::size_t>(at),
                                                  static_cast<std::size_t>(offset - at))),
                          static_cast<char32_t>(c), key});
  }
  return characters;
}

ScreenFix plan_screen_fix(const BurstRecord& record, const std::vector<std::string>& wanted) {
  ScreenFix fix;
  std::vector<Cell> screen(record.erase_first, Cell{{}, false});
  // A Shift of the user's makes what the burst types after it unknown, until the next round
  // lifts it again.
  bool shifted = false;
  std::vector<bool> lost(record.effects.size(), false);
  for (const platform::UserInputAmid& input : record.input) {
    if (input.own_press_lost && input.after_events < lost.size()) lost[input.after_events] = true;
  }
  for (const Happening& happening : happenings(record)) {
    if (happening.input) {
      const platform::UserInputAmid& input = *happening.input;
      if (input.own_press_lost) continue;
      if (!input.plain && !input.backspace) return {true, 0, {}};
      if (input.dropped) continue;  // meant, but not on the screen
      if (input.backspace) {
        if (screen.empty()) return {true, 0, {}};  // it erased text of the user's from before
        screen.pop_back();
      } else if (input.shift) {
        shifted = true;
      } else {
        screen.push_back({input.text, true});
      }
      continue;
    }
    if (happening.starts_round) shifted = false;
    if (lost[happening.at]) continue;
    switch (happening.effect->kind) {
      case TypedEffect::Kind::character:
        screen.push_back({happening.effect->character, !shifted});
        break;
      case TypedEffect::Kind::backspace:
        if (screen.empty()) return {true, 0, {}};  // it erased text of the user's from before
        screen.pop_back();
        break;
      case TypedEffect::Kind::none:
        break;
    }
  }
  std::size_t same = 0;
  while (same < screen.size() && same < wanted.size() && screen[same].known &&
         screen[same].character == wanted[same])
    ++same;
  fix.erase = screen.size() - same;
  for (std::size_t i = same; i < wanted.size(); ++i) fix.type += wanted[i];
  return fix;
}

}  // namespace quorbelin
