// The Add Application panel: an application is added by dropping its executable, or a
// shortcut or launcher of it, onto the panel.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>

#include <memory>
#include <string>

#include "platform/dropped_app.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "ui/app_gui.hpp"
#include "ui/image_scaling.hpp"
#include "ui/panel.hpp"

namespace quorbelin {

namespace {

// What the drop target's handler keeps between the drag events.
struct DropState {
  Fl_Box* drop_status = nullptr;
  bool drag_entered = false;
  bool drop_released = false;
};

using DropAreaBox = EventWidget<Fl_Box>;

// The outcome line: a box at y 360, 92 high, would centre one line of 20-point text at 406.
constexpr int kFirstOutcomeLine = 394;
constexpr int kOutcomeHeight = 100;  // four lines, down to the drop zone's lower edge

DropAreaBox* make_text(int y, int w, const char* text, Fl_Font font, int size, Fl_Group* panel) {
  auto* box = new DropAreaBox(0, y, w, 92, text);
  center_horizontally(box, panel);
  box->labelfont(font);
  box->labelsize(size);
  fit_box_to_label(box);
  return box;
}

void show_status(Fl_Box* status, const std::string& text, Fl_Color colour) {
  status->copy_label(text.c_str());
  status->labelcolor(colour);
  status->show();
  status->redraw();
}

void process_drop(Fl_Box* status, const char* drop_text) {
  auto app = platform::resolve_dropped_app(drop_text != nullptr ? drop_text : "");
  if (!app) {
    show_status(status, "Unsupported file", FL_RED);
  } else if (auto added = add_software(app->name, app->label); !added) {
    show_status(status, "Error: " + added.error(), FL_RED);
  } else {
    show_status(status, "Application added successfully", FL_DARK_GREEN);
    reload_software_list();
    (void)update_working_window_list();
  }
  Fl::add_timeout(
      2.0, [](void* data) { static_cast<Fl_Box*>(data)->hide(); }, status);
}

bool on_apps_dropped(DropState& state, int event) {
  switch (event) {
    case FL_DND_ENTER:
      state.drag_entered = true;
      return true;
    case FL_DND_DRAG:
      return true;
    case FL_DND_LEAVE:
      state.drag_entered = state.drop_released = false;
      return true;
    case FL_DND_RELEASE:
      state.drop_released = true;
      return true;
    case FL_PASTE:
      if (!state.drag_entered || !state.drop_released) return false;
      process_drop(state.drop_status, Fl::event_text());
      state.drag_entered = state.drop_released = false;
      return true;
    default:
      return false;
  }
}

// The widgets drawn on the drop area. When a file manager lets go of a drag, the pointer's
// return to this window can make one of them the widget under the mouse just before the
// drop arrives, and the toolkit then hands it the drop's release and its data; they take
// both on the drop target's behalf. Entering and leaving stay with the drop target alone,
// so that moving over them during the drag is no leaving.
template <class W>
void take_drops_for_target(EventWidget<W>* widget, const std::shared_ptr<DropState>& state) {
  widget->on_event = [state](int event) {
    return (event == FL_DND_RELEASE || event == FL_PASTE) && on_apps_dropped(*state, event);
  };
}

}  // namespace

void build_add_application_content(Fl_Group* panel, EventWidget<Fl_Box>* drop_target) {
  auto state = std::make_shared<DropState>();
  auto* icon = new DropAreaBox(0, 200, 92, 92);
  center_horizontally(icon, panel);
  if (auto image = load_png_or_report("./images/appdragicon.png")) {
    icon->image(drop_target->keep(scale_image(image, 92, 92, false, true)));
  }
  auto* heading = make_text(270, 92, "Drag Application", FL_HELVETICA_BOLD, 32, panel);
  auto* instruction = make_text(320, 92, "Drag your application here to add it to the list below.",
                                FL_HELVETICA_BOLD_ITALIC, 20, panel);
  DropAreaBox* status = make_text(360, 500, nullptr, FL_HELVETICA_BOLD_ITALIC, 20, panel);
  status->labelcolor(FL_RED);
  // A long error text is wrapped rather than run past the window's edges: its first line
  // stands where a one-line outcome stands, centred in the 92-pixel line, and the others
  // follow below it, inside the drop zone (and never over the button).
  status->resize(status->x(), kFirstOutcomeLine, status->w(), kOutcomeHeight);
  status->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
  status->hide();

  auto* go_to_list = new EventWidget<Fl_Button>(0, panel->h() - 80, 500, 50, "Go To List");
  center_horizontally(go_to_list, panel);
  go_to_list->labelfont(FL_HELVETICA_ITALIC);
  go_to_list->labelsize(14);
  go_to_list->box(FL_RFLAT_BOX);
  go_to_list->shortcut(FL_Enter);
  go_to_list->color(0x1C86FE00);
  go_to_list->labelcolor(FL_WHITE);
  go_to_list->callback([](Fl_Widget*, void*) {
    auto& s = main_window_state();
    show_panel(s.main_window, s.apps_panel, kAppsSuffix);
  });

  state->drop_status = status;
  drop_target->on_event = [state](int event) { return on_apps_dropped(*state, event); };
  take_drops_for_target(icon, state);
  take_drops_for_target(heading, state);
  take_drops_for_target(instruction, state);
  take_drops_for_target(status, state);
  take_drops_for_target(go_to_list, state);
}

}  // namespace quorbelin
