#pragma once
// Decoding of .ico data held in memory into pixels, shared by the tray icon of every
// backend and the toolkit's window icons.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace quorbelin::platform {

/// Straight (not premultiplied) RGBA pixels, rows top to bottom.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  ///< width * height * 4 bytes.
};

/// Decodes the largest image of an .ico file (32-bit or 24-bit bitmaps with their AND mask);
/// fails on data that is not a usable icon.
Result<IconImage> decode_ico(std::span<const std::uint8_t> data);

}  // namespace quorbelin::platform
