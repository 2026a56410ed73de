/*
 * Checks the two embedded tray icons as 32 x 32 ICO images: header fields against a fixed layout,
 * the AND mask against the alpha channel, and, through platform::decode_ico, the colours a 16 x 16
 * rendering would show.
 */
#include "app/tray_icons.hpp"

#include <gtest/gtest.h>

#include "platform/icon_image.hpp"

namespace quorbelin {
namespace {

std::uint32_t field(const std::array<std::uint8_t, kTrayIconBytes>& ico, int at, int bytes) {
  std::uint32_t value = 0;
  // Reads little-endian: the loop starts at the highest byte and shifts it up, so bytes 0xA8, 0x10
  // at 14 give 0x10A8, which is 4264.
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | ico[at + i];
  return value;
}

TEST(TrayIcons, FollowTheIcoLayout) {
  struct Field {
    int at, bytes;
    std::uint32_t value;
  };
  const Field layout[] = {{0, 2, 0},   {2, 2, 1},     {4, 2, 1},  // ICONDIR
                          {6, 1, 32},  {7, 1, 32},    {8, 1, 0},   {9, 1, 0},
                          {10, 2, 1},  // directory entry
                          {12, 2, 32}, {14, 4, 4264}, {18, 4, 22}, {22, 4, 40},
                          {26, 4, 32}, {30, 4, 64},   {34, 2, 1},  {36, 2, 32},  // BITMAPINFOHEADER
                          {38, 4, 0},  {42, 4, 4096}};
  for (const auto* ico : {&active_tray_icon, &inactive_tray_icon})
    for (const Field& f : layout) EXPECT_EQ(field(*ico, f.at, f.bytes), f.value) << "at " << f.at;
}

TEST(TrayIcons, MaskMarksExactlyTheTransparentPixels) {
  for (const auto* ico : {&active_tray_icon, &inactive_tray_icon}) {
    for (int row = 0; row < 32; ++row) {
      for (int column = 0; column < 32; ++column) {
        // The mask follows the 4096 bytes of 32 x 32 four-byte pixels that start at 62; a mask row
        // takes 4 bytes, high bit first, so column 10 is bit 0x20 of the row's second byte.
        bool masked = (*ico)[62 + 4096 + row * 4 + column / 8] & (0x80 >> (column % 8));
        EXPECT_EQ(masked, (*ico)[62 + (row * 32 + column) * 4 + 3] == 0) << row << "," << column;
      }
    }
  }
}

// The average colour of the 16 x 16 rendering's pixel at (x, y), as a desktop shows it small.
std::array<int, 3> small_pixel(const platform::IconImage& image, int x, int y) {
  // Sums the 2 x 2 block at (2x, 2y) per channel, leaving alpha out; for (2, 8) that is columns 4
  // and 5 of rows 16 and 17, and the division truncates.
  std::array<int, 3> sum{};
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx)
      for (int c = 0; c < 3; ++c) sum[c] += image.rgba[((2 * y + dy) * 32 + 2 * x + dx) * 4 + c];
  return {sum[0] / 4, sum[1] / 4, sum[2] / 4};
}

TEST(TrayIcons, OnIsGreenAndOffIsGreyWithARedBarAtSixteenPixels) {
  auto on = platform::decode_ico(active_tray_icon);
  auto off = platform::decode_ico(inactive_tray_icon);
  ASSERT_TRUE(on.ok() && off.ok());
  auto on_disc = small_pixel(*on, 2, 8), off_disc = small_pixel(*off, 2, 8);
  EXPECT_GT(on_disc[1], on_disc[0] + 80);              // green
  EXPECT_LT(std::abs(off_disc[1] - off_disc[0]), 10);  // grey
  auto off_bar = small_pixel(*off, 11, 4), on_same = small_pixel(*on, 11, 4);
  EXPECT_GT(off_bar[0], off_bar[1] + 120);  // red
  EXPECT_GT(on_same[1], on_same[0]);
  EXPECT_EQ(on->rgba[3], 0);  // corners are transparent
}

}  // namespace
}  // namespace quorbelin
