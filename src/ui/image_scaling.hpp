#pragma once
// Loading the program's pictures and drawing them at a requested size, with the two
// scale rules the windows use: keep the aspect ratio or not, enlarge beyond the natural
// size or not. A picture named "./images/…" is read from the runtime folder.

#include <memory>
#include <string>
#include <utility>

class Fl_Image;

namespace quorbelin {

/// The drawn size of a w x h image asked to fill width x height under the two rules.
std::pair<int, int> scaled_size(int w, int h, int width, int height, bool proportional,
                                bool can_expand);

/// A copy of the image resampled to its scaled size (the image itself when nothing changes).
std::shared_ptr<Fl_Image> scale_image(std::shared_ptr<Fl_Image> image, int width, int height,
                                      bool proportional, bool can_expand);

/// A PNG file's image; none when the file is missing or does not decode.
std::shared_ptr<Fl_Image> load_png(const std::string& path);

/// Any picture format the toolkit recognises by content; none when it cannot be read.
std::shared_ptr<Fl_Image> load_shared_image(const std::string& path);

/// `load_png`, printing the main window's failure line when the picture cannot be loaded.
std::shared_ptr<Fl_Image> load_png_or_report(const std::string& path);

}  // namespace quorbelin
