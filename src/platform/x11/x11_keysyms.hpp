#pragma once
// Translation between X keysyms and the Windows virtual-key codes that the program's key
// handling is written against.

#include <cstdint>
#include <string_view>

namespace quorbelin::platform::x11 {

/// The virtual-key code of a keysym: named keys, letters (either case), digits, keypad keys
/// and the US punctuation keys (shifted or not); 0 when the keysym has none.
std::uint16_t virtual_key_for_keysym(std::uint32_t keysym);

/// The virtual-key code of a key by its position on a US keyboard (XKB key names such as
/// "AC01"), for keys whose symbols have no code of their own (other scripts, accented
/// letters); 0 for an unknown position.
std::uint16_t virtual_key_for_key_name(std::string_view key_name);

/// The keysym whose key sends a virtual-key code, as the US layout places it (VK 0x41 is the
/// "a" key, 0xBA the ";" key); 0 when no key belongs to the code.
std::uint32_t keysym_for_virtual_key(std::uint16_t virtual_key);

}  // namespace quorbelin::platform::x11
