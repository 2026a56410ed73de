/*
 * Loads pictures through the toolkit into shared pointers and drops any that failed or have no
 * size. scale_image computes a size with scaled_size and resamples to it, making a new copy only
 * when the size changes.
 */
#include "ui/image_scaling.hpp"

#include <FL/Fl_Image.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Shared_Image.H>

#include <cmath>
#include <cstdio>

#include "base/runtime_folder.hpp"

namespace quorbelin {

namespace {

// A loaded image is usable only when it decoded to real pixels.
std::shared_ptr<Fl_Image> usable(std::shared_ptr<Fl_Image> image) {
  // fail() covers both a missing file and a decode error; the size check also rejects empty
  // images.
  if (!image || image->fail() != 0 || image->w() <= 0 || image->h() <= 0) return nullptr;
  return image;
}

}  // namespace

// Example: 200 x 100 into 50 x 50, proportional, gives factors 0.25 and 0.5, both 0.25, so 50 x
// 25. Without proportion or expansion, 200 x 100 into 400 x 50 gives 200 x 50. A non-positive size
// anywhere returns w x h unchanged.
std::pair<int, int> scaled_size(int w, int h, int width, int height, bool proportional,
                                bool can_expand) {
  if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return {w, h};
  double fx = static_cast<double>(width) / w;
  double fy = static_cast<double>(height) / h;
  if (proportional) fx = fy = std::min(fx, fy);
  if (!can_expand) {
    fx = std::min(fx, 1.0);
    fy = std::min(fy, 1.0);
  }
  // At least 1 pixel, so a tiny factor never gives an empty image.
  const int sw = std::max(1, static_cast<int>(std::lround(w * fx)));
  const int sh = std::max(1, static_cast<int>(std::lround(h * fy)));
  return {sw, sh};
}

std::shared_ptr<Fl_Image> scale_image(std::shared_ptr<Fl_Image> image, int width, int height,
                                      bool proportional, bool can_expand) {
  if (!image) return nullptr;
  const auto [sw, sh] =
      scaled_size(image->w(), image->h(), width, height, proportional, can_expand);
  if (sw == image->w() && sh == image->h()) return image;
  // Sets the global scaling mode for every later RGB copy, not just this one.
  Fl_RGB_Image::RGB_scaling(FL_RGB_SCALING_BILINEAR);
  return std::shared_ptr<Fl_Image>(image->copy(sw, sh));
}

std::shared_ptr<Fl_Image> load_png(const std::string& path) {
  return usable(std::make_shared<Fl_PNG_Image>(runtime_path(path).c_str()));
}

std::shared_ptr<Fl_Image> load_shared_image(const std::string& path) {
  fl_register_images();
  Fl_Shared_Image* shared = Fl_Shared_Image::get(runtime_path(path).c_str());
  if (shared == nullptr) return nullptr;
  // An owned copy lets the image live with its widget, independent of the shared cache.
  std::shared_ptr<Fl_Image> copy(shared->count() > 0 && shared->w() > 0 ? shared->copy() : nullptr);
  // The cache's reference is dropped right after copying; the returned copy no longer depends on
  // the cache entry.
  shared->release();
  return usable(std::move(copy));
}

std::shared_ptr<Fl_Image> load_png_or_report(const std::string& path) {
  auto image = load_png(path);
  if (!image) std::printf("Failed to load image, using default frame background.\n");
  return image;
}

}  // namespace quorbelin
