#include "platform/x11/x11_spare_keys.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/x11/x11_key_state.hpp"

namespace quorbelin::platform::x11 {
namespace {

// How long a spare key keeps its character after the last burst that typed with it.
constexpr auto kSpareKeysKept = std::chrono::seconds(2);

std::condition_variable& spares_changed = *new std::condition_variable;  // never destroyed

// The two levels a spare key is given for a character: a letter's small and capital forms,
// as a letter key has them, so that Caps Lock and Shift act on it as on such a key; another
// character at both. The sharp s, small or capital, is such another character: under Caps
// Lock, Xlib takes the small one on a key of both forms to no symbol at all (the capital's
// code point without the offset of a Unicode keysym), and the application shows nothing.
std::pair<xkb_keysym_t, xkb_keysym_t> spare_levels(char32_t character) {
  const xkb_keysym_t keysym = xkb_utf32_to_keysym(character);
  if (character == U'ß' || character == U'ẞ') return {keysym, keysym};
  return {xkb_keysym_to_lower(keysym), xkb_keysym_to_upper(keysym)};
}

// Whether the table's keymap types the character with the key, in any layout.
bool table_types_with(const KeycodeTable& table, KeyCode keycode, char32_t character) {
  for (const LayoutCharacters& layout : table.characters) {
    const auto at = layout.unlocked.find(character);
    if (at != layout.unlocked.end() && at->second.keycode == keycode) return true;
  }
  return false;
}

// The key given the character (its first level's), else a free one taken for it; 0 when none
// is free.
KeyCode key_given(SpareKeys& spares, const KeycodeTable& table, char32_t character) {
  for (const auto& [keycode, given] : spares.given) {
    if (given != character) continue;
    const std::pair spare{keycode, given};
    const bool queued =
        std::find(spares.to_give.begin(), spares.to_give.end(), spare) != spares.to_give.end();
    if (!queued && !table_types_with(table, keycode, character)) spares.to_give.push_back(spare);
    return keycode;
  }
  for (std::uint8_t keycode : table.spare_keycodes) {
    auto taken = [keycode](const auto& spare) { return spare.first == keycode; };
    if (std::any_of(spares.given.begin(), spares.given.end(), taken)) continue;
    spares.given.emplace_back(keycode, character);
    spares.ever_given[keycode] = true;
    spares.to_give.emplace_back(keycode, character);
    return keycode;
  }
  return 0;
}

// Gives the spare keys back their nothing once no burst has typed with them for a while. A
// key that a new keymap has given something else since is left alone.
[[noreturn]] void keep_spares(SpareKeys* spares, std::mutex* mutex, Display* display) {
  std::unique_lock lock(*mutex);
  for (;;) {
    spares_changed.wait(lock, [&] { return !spares->given.empty(); });
    spares_changed.wait_until(lock, spares->last_used + kSpareKeysKept);
    if (spares->given.empty() ||
        std::chrono::steady_clock::now() < spares->last_used + kSpareKeysKept)
      continue;
    const std::shared_ptr<const KeycodeTable> table = current_keycodes().first;
    for (const auto& [keycode, character] : spares->given) {
      if (table && !table_types_with(*table, keycode, character)) continue;
      KeySym none[] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(display, keycode, 2, none, 1);
    }
    XFlush(display);
    spares->given.clear();
  }
}

}  // namespace

bool was_spare(const SpareKeys& spares, KeyCode keycode) {
  return spares.ever_given[keycode];
}

std::optional<CharacterKey> spare_key_for(SpareKeys& spares, const KeycodeTable& table,
                                          char32_t character, bool caps) {
  const auto [small, capital] = spare_levels(character);
  const KeyCode keycode = key_given(spares, table, xkb_keysym_to_utf32(small));
  if (keycode == 0) return std::nullopt;
  // Shift takes a letter to its other form, and Caps Lock takes it back.
  const bool letter = small != capital;
  const bool wants_capital = letter && xkb_keysym_to_utf32(capital) == character;
  return CharacterKey{keycode, letter && wants_capital != caps};
}

void give_spare_keys(SpareKeys& spares, Display* display) {
  if (spares.to_give.empty()) return;
  // One change a run of neighbouring keys: each change has every client read the keymap anew.
  std::sort(spares.to_give.begin(), spares.to_give.end());
  for (std::size_t first = 0; first < spares.to_give.size();) {
    std::vector<KeySym> levels;
    std::size_t end = first;
    while (end < spares.to_give.size() &&
           spares.to_give[end].first == spares.to_give[first].first + (end - first)) {
      const auto [small, capital] = spare_levels(spares.to_give[end].second);
      levels.insert(levels.end(), {small, capital});
      ++end;
    }
    XChangeKeyboardMapping(display, spares.to_give[first].first, 2, levels.data(),
                           static_cast<int>(end - first));
    first = end;
  }
  XSync(display, False);
  spares.to_give.clear();
}

void note_spare_keys_used(SpareKeys& spares, std::mutex& lock, Display* display) {
  if (spares.given.empty()) return;
  spares.last_used = std::chrono::steady_clock::now();
  if (!spares.keeper_started) {
    try {
      std::thread(keep_spares, &spares, &lock, display).detach();
      spares.keeper_started = true;
    } catch (const std::system_error&) {
      // Without the keeper the spare keys keep their characters: harmless keys of no layout.
    }
  }
  spares_changed.notify_all();
}

}  // namespace quorbelin::platform::x11
