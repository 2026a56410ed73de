#include "platform/x11/x11_keysyms.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <utility>

namespace quorbelin::platform::x11 {
namespace {

struct KeysymCode {
  std::uint32_t keysym;
  std::uint16_t virtual_key;
};

// Keys that are not characters, with the side-specific codes the hook reports. The first
// keysym listed for a code is the one synthetic input sends.
constexpr KeysymCode kNamedKeys[] = {
    {XKB_KEY_BackSpace, 0x08},
    {XKB_KEY_Tab, 0x09},
    {XKB_KEY_ISO_Left_Tab, 0x09},
    {XKB_KEY_Clear, 0x0C},
    {XKB_KEY_Return, 0x0D},
    {XKB_KEY_KP_Enter, 0x0D},
    {XKB_KEY_Shift_L, 0xA0},
    {XKB_KEY_Control_L, 0xA2},
    {XKB_KEY_Alt_L, 0xA4},
    {XKB_KEY_Pause, 0x13},
    {XKB_KEY_Caps_Lock, 0x14},
    {XKB_KEY_Escape, 0x1B},
    {XKB_KEY_space, 0x20},
    {XKB_KEY_KP_Space, 0x20},
    {XKB_KEY_Prior, 0x21},
    {XKB_KEY_Next, 0x22},
    {XKB_KEY_End, 0x23},
    {XKB_KEY_Home, 0x24},
    {XKB_KEY_Left, 0x25},
    {XKB_KEY_Up, 0x26},
    {XKB_KEY_Right, 0x27},
    {XKB_KEY_Down, 0x28},
    {XKB_KEY_Select, 0x29},
    {XKB_KEY_Print, 0x2C},
    {XKB_KEY_Execute, 0x2B},
    {XKB_KEY_Insert, 0x2D},
    {XKB_KEY_Delete, 0x2E},
    {XKB_KEY_Help, 0x2F},
    {XKB_KEY_Super_L, 0x5B},
    {XKB_KEY_Super_R, 0x5C},
    {XKB_KEY_Menu, 0x5D},
    {XKB_KEY_KP_Multiply, 0x6A},
    {XKB_KEY_KP_Add, 0x6B},
    {XKB_KEY_KP_Separator, 0x6C},
    {XKB_KEY_KP_Subtract, 0x6D},
    {XKB_KEY_KP_Decimal, 0x6E},
    {XKB_KEY_KP_Divide, 0x6F},
    {XKB_KEY_Num_Lock, 0x90},
    {XKB_KEY_Scroll_Lock, 0x91},
    {XKB_KEY_Shift_R, 0xA1},
    {XKB_KEY_Control_R, 0xA3},
    {XKB_KEY_Alt_R, 0xA5},
    {XKB_KEY_ISO_Level3_Shift, 0xA5},
    {XKB_KEY_Meta_L, 0xA4},
    {XKB_KEY_Meta_R, 0xA5},
    {XKB_KEY_KP_Home, 0x24},
    {XKB_KEY_KP_End, 0x23},
    {XKB_KEY_KP_Prior, 0x21},
    {XKB_KEY_KP_Next, 0x22},
    {XKB_KEY_KP_Left, 0x25},
    {XKB_KEY_KP_Up, 0x26},
    {XKB_KEY_KP_Right, 0x27},
    {XKB_KEY_KP_Down, 0x28},
    {XKB_KEY_KP_Insert, 0x2D},
    {XKB_KEY_KP_Delete, 0x2E},
    {XKB_KEY_KP_Begin, 0x0C},
};

// The punctuation of the US keyboard: each key with its unshifted and shifted character.
// Shifted digits come first so that "!" reports the 1 key.
constexpr KeysymCode kPunctuation[] = {
    {XKB_KEY_exclam, 0x31},      {XKB_KEY_at, 0x32},           {XKB_KEY_numbersign, 0x33},
    {XKB_KEY_dollar, 0x34},      {XKB_KEY_percent, 0x35},      {XKB_KEY_asciicircum, 0x36},
    {XKB_KEY_ampersand, 0x37},   {XKB_KEY_asterisk, 0x38},     {XKB_KEY_parenleft, 0x39},
    {XKB_KEY_parenright, 0x30},  {XKB_KEY_semicolon, 0xBA},    {XKB_KEY_colon, 0xBA},
    {XKB_KEY_equal, 0xBB},       {XKB_KEY_plus, 0xBB},         {XKB_KEY_comma, 0xBC},
    {XKB_KEY_less, 0xBC},        {XKB_KEY_minus, 0xBD},        {XKB_KEY_underscore, 0xBD},
    {XKB_KEY_period, 0xBE},      {XKB_KEY_greater, 0xBE},      {XKB_KEY_slash, 0xBF},
    {XKB_KEY_question, 0xBF},    {XKB_KEY_grave, 0xC0},        {XKB_KEY_asciitilde, 0xC0},
    {XKB_KEY_bracketleft, 0xDB}, {XKB_KEY_braceleft, 0xDB},    {XKB_KEY_backslash, 0xDC},
    {XKB_KEY_bar, 0xDC},         {XKB_KEY_bracketright, 0xDD}, {XKB_KEY_braceright, 0xDD},
    {XKB_KEY_apostrophe, 0xDE},  {XKB_KEY_quotedbl, 0xDE},
};

// Unshifted punctuation keysyms by virtual-key code, for synthetic input.
constexpr KeysymCode kPunctuationKeys[] = {
    {XKB_KEY_semicolon, 0xBA},    {XKB_KEY_equal, 0xBB},       {XKB_KEY_comma, 0xBC},
    {XKB_KEY_minus, 0xBD},        {XKB_KEY_period, 0xBE},      {XKB_KEY_slash, 0xBF},
    {XKB_KEY_grave, 0xC0},        {XKB_KEY_bracketleft, 0xDB}, {XKB_KEY_backslash, 0xDC},
    {XKB_KEY_bracketright, 0xDD}, {XKB_KEY_apostrophe, 0xDE},
};

struct KeyNameCode {
  std::string_view name;
  std::uint16_t virtual_key;
};

// The US layout's character keys by XKB position name.
constexpr KeyNameCode kPositions[] = {
    {"TLDE", 0xC0}, {"AE01", 0x31}, {"AE02", 0x32}, {"AE03", 0x33}, {"AE04", 0x34}, {"AE05", 0x35},
    {"AE06", 0x36}, {"AE07", 0x37}, {"AE08", 0x38}, {"AE09", 0x39}, {"AE10", 0x30}, {"AE11", 0xBD},
    {"AE12", 0xBB}, {"AD01", 'Q'},  {"AD02", 'W'},  {"AD03", 'E'},  {"AD04", 'R'},  {"AD05", 'T'},
    {"AD06", 'Y'},  {"AD07", 'U'},  {"AD08", 'I'},  {"AD09", 'O'},  {"AD10", 'P'},  {"AD11", 0xDB},
    {"AD12", 0xDD}, {"BKSL", 0xDC}, {"AC01", 'A'},  {"AC02", 'S'},  {"AC03", 'D'},  {"AC04", 'F'},
    {"AC05", 'G'},  {"AC06", 'H'},  {"AC07", 'J'},  {"AC08", 'K'},  {"AC09", 'L'},  {"AC10", 0xBA},
    {"AC11", 0xDE}, {"AB01", 'Z'},  {"AB02", 'X'},  {"AB03", 'C'},  {"AB04", 'V'},  {"AB05", 'B'},
    {"AB06", 'N'},  {"AB07", 'M'},  {"AB08", 0xBC}, {"AB09", 0xBE}, {"AB10", 0xBF}, {"LSGT", 0xE2},
};

template <std::size_t N>
std::uint16_t find_code(const KeysymCode (&table)[N], std::uint32_t keysym) {
  for (const auto& entry : table)
    if (entry.keysym == keysym) return entry.virtual_key;
  return 0;
}

template <std::size_t N>
std::uint32_t find_keysym(const KeysymCode (&table)[N], std::uint16_t virtual_key) {
  for (const auto& entry : table)
    if (entry.virtual_key == virtual_key) return entry.keysym;
  return 0;
}

}  // namespace

std::uint16_t virtual_key_for_keysym(std::uint32_t keysym) {
  if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) return 0x41 + (keysym - XKB_KEY_a);
  if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) return 0x41 + (keysym - XKB_KEY_A);
  if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9) return 0x30 + (keysym - XKB_KEY_0);
  if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9) return 0x60 + (keysym - XKB_KEY_KP_0);
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F24) return 0x70 + (keysym - XKB_KEY_F1);
  if (auto code = find_code(kNamedKeys, keysym)) return code;
  return find_code(kPunctuation, keysym);
}

std::uint16_t virtual_key_for_key_name(std::string_view key_name) {
  for (const auto& entry : kPositions)
    if (entry.name == key_name) return entry.virtual_key;
  return 0;
}

std::uint32_t keysym_for_virtual_key(std::uint16_t virtual_key) {
  if (virtual_key >= 'A' && virtual_key <= 'Z') return XKB_KEY_a + (virtual_key - 'A');
  if (virtual_key >= '0' && virtual_key <= '9') return XKB_KEY_0 + (virtual_key - '0');
  if (virtual_key >= 0x60 && virtual_key <= 0x69) return XKB_KEY_KP_0 + (virtual_key - 0x60);
  if (virtual_key >= 0x70 && virtual_key <= 0x87) return XKB_KEY_F1 + (virtual_key - 0x70);
  // The generic modifier codes send the left key.
  if (virtual_key == 0x10) return XKB_KEY_Shift_L;
  if (virtual_key == 0x11) return XKB_KEY_Control_L;
  if (virtual_key == 0x12) return XKB_KEY_Alt_L;
  if (auto keysym = find_keysym(kNamedKeys, virtual_key)) return keysym;
  return find_keysym(kPunctuationKeys, virtual_key);
}

}  // namespace quorbelin::platform::x11
