/*
 * Builds the message and confirm dialogs on the GUI thread and ties their buttons and window
 * events to an outcome channel. show_message and show_confirm pass a FieldMap request through
 * run_on_gui_thread to build_message_dialog or build_confirm_dialog. Each builder makes the shared
 * frame and adds its buttons. It then puts the window pointer and the channel's sender in a
 * DialogContext, which both the buttons' callbacks and the window's on_event handler use, and
 * returns the channel's receiver. The message dialog's outcome is its Window; the confirm dialog's
 * outcome is a Bool.
 */
#include "ui/dialogs.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Single_Window.H>
#include <FL/fl_ask.H>

#include <memory>

#include "ui/event_widget.hpp"
#include "ui/ico_image.hpp"
#include "ui/image_scaling.hpp"
#include "ui/theme.hpp"

namespace quorbelin {

namespace {

// The frame's layout rests on these: the text view takes the top 100 pixels (kHeight - 50), the
// separator sits at y 99 and the 30-pixel buttons at y 110, which ends at 140 inside the 150.
constexpr int kWidth = 400;
constexpr int kHeight = 150;
// Colours in the toolkit's 0xRRGGBB00 form.
constexpr Fl_Color kBackground = 0xFEFEFE00;
constexpr Fl_Color kButtonColour = 0xDFDFDF00;
constexpr Fl_Color kConfirmText = 0x50505000;

using DialogWindow = EventWidget<Fl_Single_Window>;

// What the buttons and the window's handler of one dialog share.
struct DialogContext {
  // The window owns the context through its kept list and the handler lambda, not the other way
  // round, so this pointer is valid whenever a callback runs.
  DialogWindow* window;
  OutcomeSender sender;
};

// A missing key or a non-string value gives an empty text, so a request without "payload" shows an
// empty dialog rather than failing.
std::string text_field(const FieldMap& map, const char* key) {
  auto found = map.find(key);
  if (found == map.end()) return {};
  if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
  return {};
}

// The window, its text view and the separator: the part both dialogs share.
DialogWindow* build_dialog_frame(const std::string& text, std::optional<Fl_Color> text_colour) {
  // The new window becomes the current group, so every widget made after it joins it until
  // show_dialog ends the group.
  auto* window = new DialogWindow(kWidth, kHeight);
  // Centred on the screen: on 1920 x 1080 it goes to (760, 465).
  window->position((Fl::w() - kWidth) / 2, (Fl::h() - kHeight) / 2);
  window->color(kBackground);
  // Ten pixels in from each side, 380 wide, leaving the bottom 50 pixels for the separator and the
  // buttons.
  auto* view = new Fl_Help_View(10, 0, kWidth - 20, kHeight - 50);
  view->box(FL_FLAT_BOX);
  view->color(kBackground);
  view->textfont(kPlainFont);
  view->textsize(18);
  // The message dialog passes no colour and keeps the view's default; the confirm dialog passes
  // kConfirmText.
  if (text_colour) view->textcolor(*text_colour);
  view->value(dialog_text(text).c_str());
  auto* separator = new Fl_Box(10, kHeight - 51, kWidth - 20, 2);
  separator->box(FL_EMBOSSED_FRAME);
  separator->position((kWidth - separator->w()) / 2, separator->y());
  return window;
}

// Every button is 100 x 30 at y 110; only x, label and shortcut differ.
Fl_Button* dialog_button(int x, const char* label, int shortcut) {
  auto* button = new Fl_Button(x, 110, 100, 30, label);
  button->labelfont(kPlainFont);
  button->labelsize(14);
  button->shortcut(shortcut);
  return button;
}

// end() must come after every child is built, otherwise widgets made later would still join this
// window.
void show_dialog(DialogWindow* window) {
  window->border(1);
  window->resizable(nullptr);
  window->end();
  show_in_front(window);
}

// The hide also reaches on_message_window_event, which sends the same Window again, so the value
// goes out twice for one press.
void on_message_ok(Fl_Widget*, void* data) {
  auto& context = *static_cast<DialogContext*>(data);
  context.window->hide();
  context.sender.send(Window{context.window});
}

// Handles both hide and close, so any way the window goes away reports it as dismissed.
bool on_message_window_event(DialogContext& context, int event) {
  if (event != FL_HIDE && event != FL_CLOSE) return false;
  context.sender.send(Window{context.window});
  return true;
}

// Yes and Cancel send before they hide: the hide itself sends false, and the waiting
// caller takes only the first value.
void on_confirm_yes(Fl_Widget*, void* data) {
  auto& context = *static_cast<DialogContext*>(data);
  context.sender.send(true);
  context.window->hide();
}

void on_confirm_cancel(Fl_Widget*, void* data) {
  auto& context = *static_cast<DialogContext*>(data);
  context.sender.send(false);
  context.window->hide();
}

// Closing the window in any way other than Yes answers false.
bool on_confirm_window_event(DialogContext& context, int event) {
  if (event != FL_HIDE && event != FL_CLOSE) return false;
  context.sender.send(false);
  return true;
}

// The kind travels as its name and build_message_dialog parses it back, so the request stays a
// plain FieldMap.
GuiValue message_request(MessageKind kind, std::string text) {
  return FieldMap{{"respond", message_kind_name(kind)}, {"payload", std::move(text)}};
}

}  // namespace

// Each named kind has its own icon, title, pressed colour and beep; null, and any value the switch
// does not name, gets the untitled error-icon row.
DialogStyle dialog_style(MessageKind kind) {
  switch (kind) {
    case MessageKind::error:
      return {"./images/error-icon.png", "Oops, Error!", 0xED1B2E00, FL_BEEP_ERROR};
    case MessageKind::success:
      return {"./images/success-icon.png", "Great!", 0x25AE8800, FL_BEEP_NOTIFICATION};
    case MessageKind::info:
      return {"./images/info-icon.png", "Acknowledgement!", 0x2196F300, FL_BEEP_MESSAGE};
    case MessageKind::danger:
      return {"./images/warning-icon.png", "Warning!", 0xF84D0200, FL_BEEP_ERROR};
    case MessageKind::null:
      break;
  }
  return {"./images/error-icon.png", "", 0xE2755E00, FL_BEEP_ERROR};
}

std::string dialog_text(const std::string& text) {
  // The bold goes inside the centring: the text view's <center> starts over in the normal
  // weight, so a <b> around it would not reach the text.
  return "<p> </p><center><b>" + text + "</b></center>";
}

// The outcome is discarded; the call only waits on the dialog being dismissed.
void show_message(MessageKind kind, std::string text) {
  (void)run_on_gui_thread(build_message_dialog, message_request(kind, std::move(text)));
}

void show_message_at_once(MessageKind kind, std::string text) {
  // Nobody waits for the answer: the dialog goes when it is dismissed.
  (void)build_message_dialog(message_request(kind, std::move(text)));
}

// The request carries "title" and "payload", the keys build_confirm_dialog reads.
Result<bool> show_confirm(std::string title, std::string text) {
  FieldMap request{{"title", std::move(title)}, {"payload", std::move(text)}};
  return confirm_answer(run_on_gui_thread(build_confirm_dialog, GuiValue{std::move(request)}));
}

// For example, pressing Yes sends true, which comes back as a true Result; a Window value reaching
// here would be "Confirm data invalid.".
Result<bool> confirm_answer(const std::optional<GuiValue>& outcome) {
  if (!outcome) return fail("Confirm dialog failed.");
  if (const bool* yes = std::get_if<bool>(&*outcome)) return *yes;
  return fail("Confirm data invalid.");
}

// A missing or non-string "respond" gives MessageKind::null, which dialog_style turns into the
// untitled error style.
std::optional<OutcomeReceiver> build_message_dialog(const std::optional<GuiValue>& request) {
  const FieldMap* map = request ? std::get_if<FieldMap>(&*request) : nullptr;
  if (map == nullptr) return std::nullopt;
  const auto respond = map->find("respond");
  const std::string* kind_text =
      respond == map->end() ? nullptr : std::get_if<std::string>(&respond->second);
  const MessageKind kind = kind_text ? parse_message_kind(*kind_text) : MessageKind::null;
  const DialogStyle style = dialog_style(kind);

  auto* window = build_dialog_frame(text_field(*map, "payload"), std::nullopt);
  // When the icon fails to load, the window is shown with no icon of its own.
  if (auto icon = load_png(style.icon_path)) {
    // The window keeps its own copy of an icon; an RGB one is needed for that.
    auto* rgb = dynamic_cast<Fl_RGB_Image*>(icon.get());
    if (rgb != nullptr) window->icon(rgb);
  }
  window->copy_label(style.title);
  auto* ok = dialog_button(150, "OK", FL_Enter);
  ok->selection_color(style.button_selection);

  // One channel per dialog: the sender goes into the context, and the receiver is returned to the
  // caller of the GUI task.
  auto [sender, receiver] = outcome_channel();
  auto context = std::make_shared<DialogContext>(DialogContext{window, sender});
  // keep stores the context in the window's kept list, so the raw pointer the callback receives
  // lives exactly as long as the window.
  ok->callback(on_message_ok, window->keep(context));
  window->on_event = [context](int event) { return on_message_window_event(*context, event); };
  fl_beep(style.beep);
  show_dialog(window);
  return std::move(receiver);
}

// No DialogStyle here: the icon is always the logo and the title comes from the request.
std::optional<OutcomeReceiver> build_confirm_dialog(const std::optional<GuiValue>& request) {
  const FieldMap* map = request ? std::get_if<FieldMap>(&*request) : nullptr;
  if (map == nullptr) return std::nullopt;
  auto* window = build_dialog_frame(text_field(*map, "payload"), kConfirmText);
  set_window_icon(*window, "./images/logo.ico");
  // copy_label is needed because text_field returns a temporary whose c_str() dies at the end of
  // this statement.
  window->copy_label(text_field(*map, "title").c_str());
  // Cancel at x 210 and Yes at x 90, both 100 wide: 20 pixels between them and 90 pixels of margin
  // on each side of 400.
  auto* cancel = dialog_button(210, "Cancel", FL_Escape);
  cancel->color(kButtonColour);
  auto* yes = dialog_button(90, "Yes", FL_Enter);
  yes->color(kButtonColour);

  auto [sender, receiver] = outcome_channel();
  auto context = std::make_shared<DialogContext>(DialogContext{window, sender});
  cancel->callback(on_confirm_cancel, window->keep(context));
  // Only a raw pointer here; Cancel's keep and the handler lambda hold the same context, and they
  // keep it alive.
  yes->callback(on_confirm_yes, context.get());
  window->on_event = [context](int event) { return on_confirm_window_event(*context, event); };
  show_dialog(window);
  fl_beep(FL_BEEP_MESSAGE);
  // The answer arrives later, from on_confirm_yes, on_confirm_cancel or the window handler.
  return std::move(receiver);
}

}  // namespace quorbelin
