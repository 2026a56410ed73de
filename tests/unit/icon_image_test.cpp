/*
 * Checks that decode_ico turns a one-image icon of 32-bit pixels into top-down RGBA rows and
 * refuses empty, short or truncated data. tiny_icon builds such an icon field by field.
 */
#include "platform/icon_image.hpp"

#include <gtest/gtest.h>

#include <vector>

using quorbelin::platform::decode_ico;

namespace {

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A 2 x 2 icon of 32-bit pixels: bottom row red and green, top row blue and half-transparent white.
std::vector<std::uint8_t> tiny_icon() {
  std::vector<std::uint8_t> ico;
  // The icon directory holds reserved 0, type 1 and one image.
  put_le(ico, 0, 2), put_le(ico, 1, 2), put_le(ico, 1, 2);
  std::uint32_t size = 40 + 16 + 8;
  // The directory entry gives 2 by 2, no palette, one plane, 32 bits, and 64 image bytes at offset
  // 22, after the 6-byte directory and the 16-byte entry.
  ico.insert(ico.end(), {2, 2, 0, 0}), put_le(ico, 1, 2), put_le(ico, 32, 2);
  put_le(ico, size, 4), put_le(ico, 22, 4);
  // The bitmap header's height of 4 covers both the colour rows and the mask; six zero fields fill
  // it out to 40 bytes.
  put_le(ico, 40, 4), put_le(ico, 2, 4), put_le(ico, 4, 4), put_le(ico, 1, 2), put_le(ico, 32, 2);
  for (int i = 0; i < 6; ++i) put_le(ico, 0, 4);
  ico.insert(ico.end(), {0, 0, 255, 255, 0, 255, 0, 255});      // bottom row (BGRA)
  ico.insert(ico.end(), {255, 0, 0, 255, 255, 255, 255, 128});  // top row
  // Each one-bit mask row is padded to four bytes, so two rows take eight.
  for (int i = 0; i < 8; ++i) ico.push_back(0);                 // AND mask
  return ico;
}

}  // namespace

TEST(DecodeIco, ReadsBottomUpPixelsWithAlpha) {
  auto ico = tiny_icon();
  auto image = decode_ico(ico);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 2);
  // The top row comes first in the output, and each BGRA pixel is reordered to RGBA.
  std::vector<std::uint8_t> expected{0,   0, 255, 255, 255, 255, 255, 128,
                                     255, 0, 0,   255, 0,   255, 0,   255};
  EXPECT_EQ(image->rgba, expected);
}

TEST(DecodeIco, RefusesDataThatIsNoIcon) {
  auto ico = tiny_icon();
  // The third case ends inside the bitmap header; the last loses four of the eight mask bytes.
  std::vector<std::vector<std::uint8_t>> bad{
      {},
      {1, 2, 3},
      std::vector<std::uint8_t>(ico.begin(), ico.begin() + 30),
      std::vector<std::uint8_t>(ico.begin(), ico.end() - 4)};
  for (const auto& data : bad) EXPECT_FALSE(decode_ico(data).ok());
}
