/*
 * Decodes a GIF with giflib, composes every frame onto a full-size RGBA canvas and plays the
 * frames with toolkit timeouts. `load_animated_gif` slurps the file, `compose_frames` builds one
 * owned image and one delay per frame, then `start_animation` shows frame 0 and arms `next_frame`,
 * which advances `current` and re-arms itself with the new frame's delay. The timeout is keyed on
 * the `AnimatedGif` address, so starting, stopping and destruction all remove it by that pair.
 */
#include "ui/anim_gif_image.hpp"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Widget.H>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "base/runtime_folder.hpp"

namespace quorbelin {

namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// A frame delay of zero or 1/100 s means "as fast as possible" to browsers, which show it at
// 1/10 s; doing the same keeps such files from spinning the GUI thread.
double frame_delay(const GraphicsControlBlock& control) {
  // `DelayTime` is in hundredths of a second, so 5 gives 0.05 s while 0 or 1 gives 0.1 s.
  return control.DelayTime <= 1 ? 0.1 : control.DelayTime / 100.0;
}

// Draws one saved image of the file onto the canvas with its transparent index left out.
void paint_frame(const GifFileType& gif, const SavedImage& image, int transparent,
                 std::vector<uchar>& canvas) {
  // A frame's local colour map wins over the global one; with neither, the frame paints nothing.
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif.SColorMap;
  if (map == nullptr) return;
  const auto& desc = image.ImageDesc;
  for (int row = 0; row < desc.Height; ++row) {
    const int y = desc.Top + row;
    if (y < 0 || y >= gif.SHeight) continue;
    for (int col = 0; col < desc.Width; ++col) {
      const int x = desc.Left + col;
      if (x < 0 || x >= gif.SWidth) continue;
      const int index = image.RasterBits[row * desc.Width + col];
      // Skipping the transparent index leaves the pixels below from earlier frames showing
      // through.
      if (index == transparent || index >= map->ColorCount) continue;
      uchar* pixel = &canvas[(static_cast<std::size_t>(y) * gif.SWidth + x) * 4];
      pixel[0] = map->Colors[index].Red;
      pixel[1] = map->Colors[index].Green;
      pixel[2] = map->Colors[index].Blue;
      pixel[3] = 255;
    }
  }
}

// Zeroes the frame's rectangle, clipped to the screen, to transparent black for
// `DISPOSE_BACKGROUND`.
void clear_area(const GifFileType& gif, const GifImageDesc& desc, std::vector<uchar>& canvas) {
  for (int y = std::max(0, desc.Top); y < std::min(gif.SHeight, desc.Top + desc.Height); ++y) {
    for (int x = std::max(0, desc.Left); x < std::min(gif.SWidth, desc.Left + desc.Width); ++x) {
      std::memset(&canvas[(static_cast<std::size_t>(y) * gif.SWidth + x) * 4], 0, 4);
    }
  }
}

std::unique_ptr<Fl_RGB_Image> snapshot(const std::vector<uchar>& canvas, int w, int h) {
  auto* pixels = new uchar[canvas.size()];
  std::memcpy(pixels, canvas.data(), canvas.size());
  auto image = std::make_unique<Fl_RGB_Image>(pixels, w, h, 4);
  // Makes the image free the copied buffer, so each frame owns its pixels independently of the
  // reused canvas.
  image->alloc_array = 1;
  return image;
}

// Composes every frame the way the format's disposal modes say.
void compose_frames(const GifFileType& gif, AnimatedGif& out) {
  std::vector<uchar> canvas(static_cast<std::size_t>(gif.SWidth) * gif.SHeight * 4, 0);
  for (int i = 0; i < gif.ImageCount; ++i) {
    // A frame without a control block keeps these defaults: no transparency, no disposal, delay 0
    // (shown for 0.1 s).
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(const_cast<GifFileType*>(&gif), i, &control);
    // Kept so `DISPOSE_PREVIOUS` can restore the canvas as it was before this frame.
    const std::vector<uchar> before = canvas;
    paint_frame(gif, gif.SavedImages[i], control.TransparentColor, canvas);
    out.frames.push_back(snapshot(canvas, gif.SWidth, gif.SHeight));
    out.delays.push_back(frame_delay(control));
    // Disposal runs after the snapshot, so it changes only what later frames are drawn over.
    if (control.DisposalMode == DISPOSE_BACKGROUND) {
      clear_area(gif, gif.SavedImages[i].ImageDesc, canvas);
    } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = before;
    }
  }
}

void show_frame(AnimatedGif& animation) {
  if (animation.canvas == nullptr) return;
  animation.canvas->image(animation.frames[animation.current].get());
  animation.canvas->redraw();
}

void next_frame(void* data) {
  auto& animation = *static_cast<AnimatedGif*>(data);
  if (!animation.running) return;
  // Wraps to 0 after the last frame, looping without end.
  animation.current = (animation.current + 1) % animation.frames.size();
  show_frame(animation);
  Fl::repeat_timeout(animation.delays[animation.current], next_frame, data);
}

}  // namespace

AnimatedGif::~AnimatedGif() {
  // Removes a pending `next_frame` that would otherwise run on the freed object.
  Fl::remove_timeout(next_frame, this);
}

std::unique_ptr<AnimatedGif> load_animated_gif(const std::string& path, Fl_Widget* canvas) {
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(runtime_path(path).c_str(), &error));
  // Files that fail to open or decode, hold no image or have a non-positive screen size give no
  // animation.
  if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1 || gif->SWidth <= 0 ||
      gif->SHeight <= 0)
    return nullptr;
  auto animation = std::make_unique<AnimatedGif>();
  animation->width = gif->SWidth;
  animation->height = gif->SHeight;
  compose_frames(*gif, *animation);
  animation->canvas = canvas;
  if (canvas != nullptr) canvas->size(animation->width, animation->height);
  start_animation(*animation);
  return animation;
}

void start_animation(AnimatedGif& animation) {
  // Removing first keeps a repeated start from arming a second timer; a single frame arms none.
  Fl::remove_timeout(next_frame, &animation);
  animation.current = 0;
  animation.running = true;
  show_frame(animation);
  if (animation.frames.size() > 1) Fl::add_timeout(animation.delays[0], next_frame, &animation);
}

void stop_animation(AnimatedGif& animation) {
  animation.running = false;
  Fl::remove_timeout(next_frame, &animation);
}

}  // namespace quorbelin
