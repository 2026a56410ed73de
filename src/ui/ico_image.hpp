#pragma once
// Window icons from .ico files, decoded by the platform's icon reader.

#include <memory>
#include <string>

class Fl_RGB_Image;
class Fl_Window;

namespace quorbelin {

/// The largest picture of an .ico file as an RGBA image; none when it cannot be read.
std::unique_ptr<Fl_RGB_Image> load_ico(const std::string& path);

/// Gives the window the icon of the .ico file; false (and no icon) when it cannot be read.
bool set_window_icon(Fl_Window& window, const std::string& path);

}  // namespace quorbelin
