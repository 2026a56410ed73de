#pragma once
// The two pictures of the tray icon as complete .ico files: one 32 x 32 image of 32-bit
// pixels with its AND mask.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorbelin {

/// Size of each built-in .ico file in bytes.
inline constexpr std::size_t kTrayIconBytes = 4286;

/// The tray icon while the program is on: a green disc with a white Q.
extern const std::array<std::uint8_t, kTrayIconBytes> active_tray_icon;
/// The tray icon while the program is off: the disc in grey, struck through in red.
extern const std::array<std::uint8_t, kTrayIconBytes> inactive_tray_icon;

}  // namespace quorbelin
