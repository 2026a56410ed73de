#pragma once
// Small pieces every window of the program shares: the kind of a message, bringing a fresh
// window to the front, and the diagonal gradient behind the main, About and loading windows.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class Fl_RGB_Image;
class Fl_Window;

namespace quorbelin {

/// The version text shown by the splash, main and About windows and compared by the update check.
inline constexpr std::string_view current_version = "V2.3.2.0";

/// The kind of a message dialog and of a web-service reply; the order is the numbering.
enum class MessageKind { error = 0, success = 1, info = 2, danger = 3, null = 4 };

/// The text form of a kind: its name in lower case ("error", ..., "null").
std::string message_kind_name(MessageKind kind);

/// The kind whose text form equals the text byte for byte; any other text reads as null.
MessageKind parse_message_kind(std::string text);

/// Brings a window that has just been shown to the foreground; a refusal is ignored.
void bring_to_front(Fl_Window* window);

/// Shows a window with keyboard focus and brings it to the foreground.
void show_in_front(Fl_Window* window);

/// The w x h background image (depth 3, owning its pixels) fading from 0xEAFEFF at the
/// top-left towards 0xFFFBF1 at the bottom-right.
std::unique_ptr<Fl_RGB_Image> gradient_image(int w, int h);

/// Runs the action once on the GUI thread after the given time (a toolkit timeout).
void run_after(double seconds, std::function<void()> action);

}  // namespace quorbelin
