#pragma once
// Small pieces every window of the program shares: the kind of a message, bringing a fresh
// window to the front, the diagonal gradient behind the main, About and loading windows, and
// label boxes that hold their text.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/message_kind.hpp"

class Fl_RGB_Image;
class Fl_Widget;
class Fl_Window;

namespace quorbelin {

/// The version text shown by the splash, main and About windows and compared by the update check.
inline constexpr std::string_view current_version = "V2.3.2.0";

/// Brings a window that has just been shown to the foreground; a refusal is ignored.
void bring_to_front(Fl_Window* window);

/// Shows a window with keyboard focus and brings it to the foreground, with the program's
/// window class and, when it has no icon of its own, the program's logo as its icon.
void show_in_front(Fl_Window* window);

/// The w x h background image (depth 3, owning its pixels) fading from 0xEAFEFF at the
/// top-left towards 0xFFFBF1 at the bottom-right.
std::unique_ptr<Fl_RGB_Image> gradient_image(int w, int h);

/// Grows the widget's box about its centre until it holds its label (in the widget's font and
/// size), so the text stays where it was. The toolkit repaints an area that another window
/// uncovered by drawing the widgets whose box meets it: a label that ran past its box would
/// lose the uncovered part of its text.
void fit_box_to_label(Fl_Widget* widget);

/// Runs the action once on the GUI thread after the given time (a toolkit timeout).
void run_after(double seconds, std::function<void()> action);

}  // namespace quorbelin
