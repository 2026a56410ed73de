#pragma once
// An animated GIF played on the toolkit's timer: every frame of the file is composed once
// (disposal and transparency applied) into a full-canvas RGBA image, and the canvas widget
// shows one after the other with each frame's own delay, looping for ever.

#include <memory>
#include <string>
#include <vector>

class Fl_RGB_Image;
class Fl_Widget;

namespace quorbelin {

/// A loaded animation and the widget it draws on.
struct AnimatedGif {
  int width = 0;
  int height = 0;
  std::vector<std::unique_ptr<Fl_RGB_Image>> frames;
  std::vector<double> delays;  ///< seconds each frame stays
  Fl_Widget* canvas = nullptr;
  std::size_t current = 0;
  bool running = false;

  AnimatedGif() = default;
  AnimatedGif(const AnimatedGif&) = delete;
  AnimatedGif& operator=(const AnimatedGif&) = delete;
  ~AnimatedGif();
};

/// Loads every frame of the file, resizes the canvas to the animation's size (keeping its
/// top-left corner), makes the first frame its image and starts playing; none when the file
/// is missing or not a GIF.
std::unique_ptr<AnimatedGif> load_animated_gif(const std::string& path, Fl_Widget* canvas);

/// Plays the animation again from its first frame, restarting the frame timer.
void start_animation(AnimatedGif& animation);

/// Stops the frame timer; the current frame stays shown.
void stop_animation(AnimatedGif& animation);

}  // namespace quorbelin
