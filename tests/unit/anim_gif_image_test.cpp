/*
 * Checks the animated GIF loader against a picture in the project's images folder and against a
 * missing and a broken file. A good load yields one frame and one delay per frame, resizes the
 * given box to the picture and shows the first frame in it. Stopping and starting the animation
 * flips its running flag, and starting rewinds it to frame 0. A failed load returns null and
 * leaves the box as it was.
 */
#include "ui/anim_gif_image.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_RGB_Image.H>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorbelin {
namespace {

std::filesystem::path images() {
  // Three parent steps climb from this source file's folder, tests/unit, to the project root,
  // where the images folder sits.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "images";
}

TEST(AnimatedGif, LoadsEveryFrameAndSizesItsCanvas) {
  Fl_Box canvas(225, 100, 80, 80);
  auto animation = load_animated_gif((images() / "loading-3.gif").string(), &canvas);
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->frames.size(), 12u);
  EXPECT_EQ(animation->delays.size(), 12u);
  EXPECT_DOUBLE_EQ(animation->delays[0], 0.08);
  EXPECT_EQ(canvas.x(), 225);
  EXPECT_EQ(canvas.y(), 100);
  // The box keeps its position but takes the picture's 150x150 size, not the 80x80 it was built
  // with.
  EXPECT_EQ(canvas.w(), 150);
  EXPECT_EQ(canvas.h(), 150);
  EXPECT_TRUE(animation->running);
  EXPECT_EQ(canvas.image(), animation->frames[0].get());
  // Frames are full-canvas RGBA pictures; the ring's background stays see-through.
  const Fl_RGB_Image& frame = *animation->frames[0];
  EXPECT_EQ(frame.d(), 4);
  const auto* pixels = reinterpret_cast<const unsigned char*>(frame.data()[0]);
  EXPECT_EQ(pixels[3], 0);                           // top-left corner
  // The RGBA buffer has 4 bytes per pixel and 150 pixels per row, so (75, 23) starts at (23 × 150
  // + 75) × 4 = 14100, and +3 below reads its alpha byte.
  const std::size_t top_dot = (23u * 150 + 75) * 4;  // the first dot, at (75, 23)
  EXPECT_EQ(pixels[top_dot + 3], 255);
  stop_animation(*animation);
  EXPECT_FALSE(animation->running);
  animation->current = 5;
  start_animation(*animation);
  // Starting from frame 5 resets the frame index to 0, so a restart always shows the first frame.
  EXPECT_EQ(animation->current, 0u);
  animation.reset();  // removes its timer with it
}

TEST(AnimatedGif, MissingOrBrokenFilesGiveNothing) {
  Fl_Box canvas(0, 0, 80, 80);
  EXPECT_EQ(load_animated_gif("/nonexistent/loading.gif", &canvas), nullptr);
  const auto broken = std::filesystem::temp_directory_path() / "quorbelin-broken.gif";
  // A file holding only a GIF signature and some text must fail like a missing one.
  std::ofstream(broken) << "GIF89a but nothing else";
  EXPECT_EQ(load_animated_gif(broken.string(), &canvas), nullptr);
  std::filesystem::remove(broken);
  EXPECT_EQ(canvas.w(), 80);
}

}  // namespace
}  // namespace quorbelin
