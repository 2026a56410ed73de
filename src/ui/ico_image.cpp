/*
 * Reads an .ico file from the runtime folder and decodes it with the platform reader. Its RGBA
 * pixels are copied into a toolkit image that owns them, and set_window_icon hands that image to a
 * window.
 */
#include "ui/ico_image.hpp"

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>

#include <cstring>
#include <vector>

#include "base/runtime_folder.hpp"
#include "platform/file_content.hpp"
#include "platform/icon_image.hpp"

namespace quorbelin {

std::unique_ptr<Fl_RGB_Image> load_ico(const std::string& path) {
  const auto data = platform::read_file_content(runtime_path(path));
  if (!data) return nullptr;
  auto icon = platform::decode_ico(*data);
  if (!icon) return nullptr;
  // The decoded buffer is copied into new[] memory; alloc_array = 1 makes the image free it when
  // the image is destroyed.
  auto* pixels = new uchar[icon->rgba.size()];
  std::memcpy(pixels, icon->rgba.data(), icon->rgba.size());
  auto image = std::make_unique<Fl_RGB_Image>(pixels, icon->width, icon->height, 4);
  image->alloc_array = 1;
  return image;
}

bool set_window_icon(Fl_Window& window, const std::string& path) {
  auto image = load_ico(path);
  if (!image) return false;
  window.icon(image.get());  // the window keeps its own copy
  return true;
}

}  // namespace quorbelin
