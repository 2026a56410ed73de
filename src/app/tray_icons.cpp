#include "app/tray_icons.hpp"

// The pictures are drawn at compile time: every pixel averages 4 x 4 samples of a few
// shapes, so the edges are smooth at 32 pixels and the two states stay apart at 16 (a
// coloured disc against a grey one with a red bar).

namespace quorbelin {
namespace {

constexpr int kSide = 32;
constexpr std::size_t kPixelsAt = 6 + 16 + 40;
constexpr std::size_t kMaskAt = kPixelsAt + kSide * kSide * 4;

struct Rgba {
  int r, g, b, a;
};

struct Palette {
  Rgba rim, disc, letter;
  bool struck;
};

constexpr Palette kActive{{20, 110, 50, 255}, {38, 170, 80, 255}, {255, 255, 255, 255}, false};
constexpr Palette kInactive{{95, 95, 95, 255}, {150, 150, 150, 255}, {225, 225, 225, 255}, true};
constexpr Rgba kStrike{215, 35, 35, 255};

// Coordinates are in eighths of a pixel from the picture's centre.
constexpr int squared(int v) {
  return v * v;
}
constexpr int abs_of(int v) {
  return v < 0 ? -v : v;
}

constexpr Rgba sample(const Palette& palette, int x, int y) {
  int radius2 = squared(x) + squared(y);
  Rgba colour{0, 0, 0, 0};
  if (radius2 <= squared(15 * 8)) colour = palette.rim;
  if (radius2 <= squared(13 * 8 + 4)) colour = palette.disc;
  bool ring = radius2 <= squared(9 * 8) && radius2 >= squared(5 * 8 + 4);
  bool tail = abs_of(x - y) < 18 && x + y >= 2 * 3 * 8 && x + y <= 2 * 10 * 8;
  if (ring || tail) colour = palette.letter;
  if (palette.struck && abs_of(x + y) < 23 && radius2 <= squared(13 * 8)) colour = kStrike;
  return colour;
}

constexpr Rgba pixel(const Palette& palette, int column, int row) {
  int alpha = 0, red = 0, green = 0, blue = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      Rgba s = sample(palette, column * 8 + 1 + 2 * sx - 128, row * 8 + 1 + 2 * sy - 128);
      alpha += s.a, red += s.r * s.a, green += s.g * s.a, blue += s.b * s.a;
    }
  }
  if (alpha == 0) return {0, 0, 0, 0};
  return {red / alpha, green / alpha, blue / alpha, alpha / 16};
}

constexpr void put(std::array<std::uint8_t, kTrayIconBytes>& out, std::size_t at,
                   std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr void put_headers(std::array<std::uint8_t, kTrayIconBytes>& out) {
  put(out, 0, 0, 2), put(out, 2, 1, 2), put(out, 4, 1, 2);  // ICONDIR: one icon
  out[6] = kSide, out[7] = kSide, out[8] = 0, out[9] = 0;   // directory entry
  put(out, 10, 1, 2), put(out, 12, 32, 2);
  put(out, 14, kTrayIconBytes - kPixelsAt + 40, 4), put(out, 18, 22, 4);
  put(out, 22, 40, 4), put(out, 26, kSide, 4), put(out, 30, 2 * kSide, 4);  // BITMAPINFOHEADER
  put(out, 34, 1, 2), put(out, 36, 32, 2), put(out, 38, 0, 4);
  put(out, 42, kSide * kSide * 4, 4);  // the remaining fields stay zero
}

constexpr std::array<std::uint8_t, kTrayIconBytes> build_icon(const Palette& palette) {
  std::array<std::uint8_t, kTrayIconBytes> out{};
  put_headers(out);
  for (int row = 0; row < kSide; ++row) {
    int stored_row = kSide - 1 - row;  // bitmaps are kept bottom-up
    for (int column = 0; column < kSide; ++column) {
      Rgba p = pixel(palette, column, row);
      std::size_t at = kPixelsAt + (std::size_t(stored_row) * kSide + column) * 4;
      out[at] = p.b, out[at + 1] = p.g, out[at + 2] = p.r, out[at + 3] = p.a;
      if (p.a == 0) out[kMaskAt + stored_row * 4 + column / 8] |= 0x80 >> (column % 8);
    }
  }
  return out;
}

}  // namespace

constexpr std::array<std::uint8_t, kTrayIconBytes> active_tray_icon = build_icon(kActive);
constexpr std::array<std::uint8_t, kTrayIconBytes> inactive_tray_icon = build_icon(kInactive);

}  // namespace quorbelin
