// The committed pictures (drawn by scripts/make-images.sh): the dashed outlines of the drop
// zone and of the drag icon have four alike corners.
#include <FL/Fl_PNG_Image.H>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The pixels of the outline's colour, with their bounding box.
struct Outline {
  int w = 0, h = 0;
  std::vector<bool> on;
  int left, top, right = -1, bottom = -1;
  bool at(int x, int y) const { return on[static_cast<std::size_t>(y) * w + x]; }
};

Outline outline_in(const std::string& file, const unsigned char (&colour)[3]) {
  Fl_PNG_Image png((std::string(QUORBELIN_SOURCE_DIR) + "/images/" + file).c_str());
  EXPECT_EQ(png.fail(), 0) << file;
  EXPECT_EQ(png.d(), 4) << file;
  Outline outline{png.w(), png.h(), std::vector<bool>(static_cast<std::size_t>(png.w()) * png.h()),
                  png.w(), png.h()};
  const auto* data = reinterpret_cast<const unsigned char*>(png.data()[0]);
  for (int y = 0; y < png.h(); ++y) {
    for (int x = 0; x < png.w(); ++x) {
      const unsigned char* p = data + (static_cast<std::size_t>(y) * png.w() + x) * 4;
      const int distance =
          std::abs(p[0] - colour[0]) + std::abs(p[1] - colour[1]) + std::abs(p[2] - colour[2]);
      if (p[3] < 128 || distance > 40) continue;
      outline.on[static_cast<std::size_t>(y) * png.w() + x] = true;
      outline.left = std::min(outline.left, x), outline.right = std::max(outline.right, x);
      outline.top = std::min(outline.top, y), outline.bottom = std::max(outline.bottom, y);
    }
  }
  return outline;
}

TEST(PicturesTest, DashedOutlinesHaveFourAlikeCorners) {
  struct Case {
    const char* file;
    unsigned char colour[3];
    int corner;  // the size of the square looked at in each corner
  };
  const Case cases[] = {
      {"formbg-border.png", {0x8B, 0xBE, 0xF8}, 60},
      {"appdragicon.png", {0x1C, 0x86, 0xFE}, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Outline o = outline_in(c.file, c.colour);
    ASSERT_GT(o.right - o.left, 2 * c.corner);
    ASSERT_GT(o.bottom - o.top, 2 * c.corner);
    // Each corner, mirrored onto the top-left one, covers the same pixels.
    int top_right = 0, bottom_left = 0, bottom_right = 0, drawn = 0;
    for (int y = 0; y < c.corner; ++y) {
      for (int x = 0; x < c.corner; ++x) {
        const bool top_left = o.at(o.left + x, o.top + y);
        drawn += top_left;
        top_right += top_left != o.at(o.right - x, o.top + y);
        bottom_left += top_left != o.at(o.left + x, o.bottom - y);
        bottom_right += top_left != o.at(o.right - x, o.bottom - y);
      }
    }
    EXPECT_GT(drawn, c.corner);  // an arc and dashes, not an empty corner
    EXPECT_EQ(top_right, 0);
    EXPECT_EQ(bottom_left, 0);
    EXPECT_EQ(bottom_right, 0);
  }
}

}  // namespace
