// The Settings and Select Applications lists, their rows and handlers, and the Confirm
// Removal panel.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>

#include <cstdio>
#include <string>

#include "store/settings.hpp"
#include "store/store.hpp"
#include "ui/app_gui.hpp"
#include "ui/dialogs.hpp"
#include "ui/elided_text.hpp"
#include "ui/flex_layout.hpp"
#include "ui/image_scaling.hpp"
#include "ui/panel.hpp"

namespace quorbelin {

namespace {

constexpr Fl_Color kRowColour = 0xF5F8FA00;
constexpr Fl_Color kLabelColour = 0x0F2F6500;
constexpr Fl_Color kBlueButton = 0x1C86FE00;
// Vertical allowance per row for list and background heights, e.g. 5 rows reserve 5 * 80 = 400
// pixels; the rows themselves are 40 high with 10 spacing.
constexpr int kRowPitch = 80;
// The widest label a row shows: from its start to the trash icon of the Select Applications
// rows. The large label of the Confirm Removal panel may take the width of the card.
constexpr int kRowLabelWidth = 380;
constexpr int kRemovalLabelWidth = 640;

enum class ListKind { settings, apps };

// FLTK 1.3 draws no widget of zero size, so the row's check button gets the size of its
// check box; it takes no events itself, so a click on it reaches the row like any other.
class RowCheckButton : public Fl_Check_Button {
 public:
  using Fl_Check_Button::Fl_Check_Button;
  int handle(int) override { return 0; }
};

EventWidget<Fl_Scroll>* make_list_scroll(Fl_Group* panel, int x, int y, int w, int h) {
  // An Fl_Scroll becomes the current group on construction, so widgets made before scroll->end()
  // go into it.
  auto* scroll = new EventWidget<Fl_Scroll>(x, y, w, h);
  scroll->type(Fl_Scroll::VERTICAL);
  scroll->color(0xFFFFFF00);
  scroll->box(FL_FLAT_BOX);
  scroll->scrollbar_size(8);
  scroll->scrollbar.color(0xF0F0F000);
  scroll->scrollbar.selection_color(FL_WHITE);
  center_horizontally(scroll, panel);
  scroll->on_event = [scroll](int event) { return on_scroll_wheel(scroll, event); };
  return scroll;
}

// FLTK 1.3 draws no widget of zero size, so the frame covers the list area; its label is
// centred on it all the same.
void add_error_frame(Fl_Scroll* scroll, const char* text) {
  auto* frame = new Fl_Box(scroll->x(), scroll->y(), scroll->w(), scroll->h());
  // copy_label, so the text need not outlive the call.
  frame->copy_label(text);
  frame->labelfont(FL_HELVETICA_BOLD);
  frame->labelsize(20);
  frame->labelcolor(0xFF000000);
  scroll->add(frame);
}

// The list's top and its height line, half a second after the list was (re)built.
void settle_list(Fl_Scroll* scroll, int list_height) {
  // The closure holds the raw scroll pointer; the 0.5-second step resets the scroll position,
  // redraws and prints the height to stdout.
  run_after(0.5, [scroll, list_height] {
    scroll->scroll_to(0, 0);
    scroll->redraw();
    std::printf("Height %d\n", list_height);
    std::fflush(stdout);
  });
}

// Stores the check button's new value in the row; when the store refuses it (a read-only or
// locked database), the box goes back to what is stored and the user is told, rather than
// shown a change that did not happen.
bool store_toggle(Fl_Widget* widget, void* id, Status (*store)(std::uint64_t, bool)) {
  auto* check = static_cast<Fl_Check_Button*>(widget);
  // The row id travels as FLTK's void* user data: add_row_widget packs it through uintptr_t, and
  // this reverses it.
  const auto row_id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(id));
  Status stored = store(row_id, check->value() != 0);
  if (stored) return true;
  // When the callback runs the button already shows the new value, so flipping it back restores
  // the stored one.
  check->value(check->value() ? 0 : 1);
  check->redraw();
  std::printf("Error: %s\n", stored.error().c_str());
  std::fflush(stdout);
  show_message_at_once(MessageKind::error, "Fail to save the change!");
  return false;
}

void on_setting_toggled(Fl_Widget* widget, void* id) {
  (void)store_toggle(widget, id, set_setting_active);
}

void on_app_active_toggled(Fl_Widget* widget, void* id) {
  // Only a stored change refreshes the working window list.
  if (store_toggle(widget, id, set_software_active)) (void)update_working_window_list();
}

// A push anywhere on the row toggles its check button once (the button itself has no size).
bool on_row_clicked(Fl_Check_Button* check, Fl_Group* inner, Fl_Widget* trash, int event) {
  if (event != FL_PUSH) return false;
  // Flipping the value and then calling the callback acts like a real click: store_toggle sees the
  // new value and reverts it if the store refuses.
  check->value(check->value() ? 0 : 1);
  check->do_callback();
  check->redraw();
  inner->redraw();
  // Settings rows have no trash icon, so trash is null for them.
  if (trash != nullptr) trash->redraw();
  return false;
}

bool on_app_row_pushed(Fl_Box* trash, int event) {
  if (event != FL_PUSH) return false;
  auto& state = main_window_state();
  // The trash box's label (drawn at size 0) holds the row id as text; an unlabelled icon gives an
  // empty id.
  state.pending_removal_id = trash->label() != nullptr ? trash->label() : "";
  if (state.confirm_removal_panel != nullptr)
    show_confirm_removal(state.main_window, state.confirm_removal_panel);
  return false;
}

EventWidget<Fl_Box>* make_trash_icon(const ListRow& row, int row_width) {
  auto* trash = new EventWidget<Fl_Box>(row_width + 100, 8, 20, 20);
  if (auto image = load_png_or_report("./images/trash.png")) {
    trash->image(trash->keep(image));
    // The label is set only when the picture loads; with no picture a push leaves an empty pending
    // id.
    trash->copy_label(std::to_string(row.id).c_str());
    trash->labelsize(0);
  }
  trash->on_event = [trash](int event) { return on_app_row_pushed(trash, event); };
  return trash;
}

void add_row_widget(const ListRow& row, ListKind kind, int window_width) {
  // Created inside the current pack; with an 800-wide window the row is 800 - 500 + 30 = 330 wide,
  // and inner below 330 - 15 = 315.
  auto* flex = new FlexLayout(0, 0, window_width - 500 + 30, 40);
  flex->align(FL_ALIGN_CENTER);
  flex->box(FL_RFLAT_BOX);
  flex->color(kRowColour);
  flex->gap(2);
  auto* inner = new EventWidget<Fl_Group>(0, 0, flex->w() - 15, flex->h());
  inner->align(FL_ALIGN_LEFT);
  inner->resizable(nullptr);  // the row moves its content, it does not stretch it
  auto* check = new RowCheckButton(6, 10, 20, 20);
  check->value(row.active ? 1 : 0);
  auto* label = new Fl_Box(0, 18, 50, 0);
  label->align(FL_ALIGN_RIGHT);
  label->labelcolor(kLabelColour);
  label->labelfont(FL_HELVETICA_ITALIC);
  label->labelsize(16);
  // Labels are cut to kRowLabelWidth pixels, measured in the label's own font and size.
  label->copy_label(
      elided_text(row.label, label->labelfont(), label->labelsize(), kRowLabelWidth).c_str());
  // Ending inner here makes the trash icon a sibling of inner in the flex row, so a push on the
  // icon does not reach on_row_clicked.
  inner->end();
  Fl_Box* trash = kind == ListKind::apps ? make_trash_icon(row, flex->w()) : nullptr;
  // Fixed widths with a 330-wide row: settings inner 330 - 10 = 320, apps inner 330 - 20 = 310.
  flex->fixed(inner, flex->w() - (kind == ListKind::settings ? 10 : 20));
  if (trash != nullptr) flex->fixed(trash, 300);
  flex->end();
  void* id = reinterpret_cast<void*>(static_cast<std::uintptr_t>(row.id));
  check->callback(kind == ListKind::settings ? on_setting_toggled : on_app_active_toggled, id);
  // All three pointers are children of this row, so they live as long as the handler.
  inner->on_event = [check, inner, trash](int event) {
    return on_row_clicked(check, inner, trash, event);
  };
}

void add_list(Fl_Scroll* scroll, const std::vector<SqlRow>& rows, ListKind kind) {
  // Needs the main window to exist; row and pack positions derive from its width.
  const int window_width = main_window_state().main_window->w();
  // With an 800-wide window the pack starts at x 800 / 2 - 250 = 150, with 80 pixels of height per
  // SQL row.
  auto* pack =
      new Fl_Pack(window_width / 2 - 250, 165, 500, kRowPitch * static_cast<int>(rows.size()));
  pack->type(Fl_Pack::VERTICAL);
  pack->box(FL_NO_BOX);
  pack->color(0xFFFFFF00);
  pack->spacing(10);
  for (const auto& sql_row : rows) {
    // Rows rejected by parse_list_row get no widget; the pack height above still counts every SQL
    // row.
    if (auto row = parse_list_row(sql_row)) add_row_widget(*row, kind, window_width);
  }
  pack->end();
  // In reload_software_list no group is current, so this add is what places the pack in the
  // scroll.
  scroll->add(pack);
}

}  // namespace

int settings_background_height(std::optional<int> rows, int panel_height) {
  // A failed load counts as a 40-pixel list. With a 610 panel: 2 rows give max(160 + 160, 450) =
  // 450; 6 rows give max(480 + 160, 450) = 640.
  const int list = rows ? kRowPitch * *rows : 40;
  return std::max(list + 160, panel_height - 160);
}

void build_settings_content(Fl_Group* panel, const Result<std::vector<SqlRow>>& rows) {
  const int rows_count = rows ? static_cast<int>(rows->size()) : 0;
  const int background_height =
      settings_background_height(rows ? std::optional(rows_count) : std::nullopt, panel->h());
  // The scroll runs from y 160 to the background's bottom, e.g. 450 - 160 = 290 high for the 2-row
  // case.
  auto* scroll = make_list_scroll(panel, 5, 160, 520, background_height - 160);
  if (!rows) {
    add_error_frame(scroll, "Fail to load settings list!");
  } else {
    add_list(scroll, *rows, ListKind::settings);
  }
  scroll->end();
  panel->add(scroll);
  settle_list(scroll, rows ? kRowPitch * rows_count : 40);
}

void build_apps_content(Fl_Group* panel) {
  auto& state = main_window_state();
  // Height panel->h() - 300, e.g. 610 - 300 = 310; apps_scroll must be set first, because
  // reload_software_list returns early without it.
  auto* scroll = make_list_scroll(panel, 5, 165, 520, panel->h() - 300);
  state.apps_scroll = scroll;
  reload_software_list();
  scroll->end();
  panel->add(scroll);
  // Reopens the panel so the Add button, made after the scroll was ended, lands in the panel, 80
  // pixels above its bottom.
  panel->begin();
  auto* add = new Fl_Button(0, panel->h() - 80, scroll->w() + 100, 50, "Add Application");
  center_horizontally(add, panel);
  add->labelfont(FL_HELVETICA_ITALIC);
  add->labelsize(14);
  add->box(FL_RFLAT_BOX);
  add->color(kBlueButton);
  add->labelcolor(FL_WHITE);
  // A captureless lambda, so it converts to FLTK's plain callback pointer; the state is read when
  // it is clicked.
  add->callback([](Fl_Widget*, void*) {
    auto& s = main_window_state();
    show_panel(s.main_window, s.add_application_panel, kAddApplicationSuffix);
  });
}

void reload_software_list() {
  auto& state = main_window_state();
  if (state.main_window == nullptr || state.apps_scroll == nullptr) return;
  Fl_Scroll* scroll = state.apps_scroll;
  // Saves the current group (the open Apps panel during the first build) and clears it, so the new
  // rows join the scroll only through scroll->add; it is restored afterwards.
  Fl_Group* previous = Fl_Group::current();
  // clear deletes the previous rows with their widgets and handlers.
  scroll->clear();
  scroll->scroll_to(0, 0);
  Fl_Group::current(nullptr);
  auto rows = load_softwares_list();
  int list_height = 40;
  if (!rows) {
    add_error_frame(scroll, "Fail to load softwares list!");
  } else {
    list_height = kRowPitch * static_cast<int>(rows->size());
    add_list(scroll, *rows, ListKind::apps);
  }
  Fl_Group::current(previous);
  scroll->redraw();
  settle_list(scroll, list_height);
}

void build_confirm_removal_content(Fl_Group* panel) {
  auto& state = main_window_state();
  // Its text is replaced by show_confirm_removal with the pending application's label.
  auto* label = new Fl_Box(0, 240, 500, 92, "Drag Application");
  center_horizontally(label, panel);
  label->labelfont(FL_HELVETICA_BOLD);
  label->labelsize(32);
  state.removal_label = label;
  auto* question = new Fl_Box(0, 320, 92, 92, "Are you sure you want to remove the app from list?");
  center_horizontally(question, panel);
  question->labelfont(FL_HELVETICA_BOLD_ITALIC);
  question->labelsize(20);
  fit_box_to_label(question);

  // Fl_Pack lays out its children side by side, overriding the x and y given to the two buttons.
  auto* buttons = new Fl_Pack(0, panel->h() - 80, 500, 50);
  center_horizontally(buttons, panel);
  buttons->type(Fl_Pack::HORIZONTAL);
  buttons->spacing(0);
  auto* ok = new Fl_Button(0, panel->h() - 80, 240, 50, "OK");
  auto* cancel = new Fl_Button(250, panel->h() - 80, 240, 50, "Cancel");
  for (Fl_Button* button : {ok, cancel}) {
    button->labelfont(FL_HELVETICA_ITALIC);
    button->labelsize(14);
    button->box(FL_RFLAT_BOX);
    button->shortcut(FL_Enter);
  }
  ok->color(kBlueButton);
  ok->labelcolor(FL_WHITE);
  ok->callback([](Fl_Widget*, void*) { on_remove_confirmed(); });
  cancel->color(0xD9DADB00);
  cancel->labelcolor(kLabelColour);
  cancel->callback([](Fl_Widget*, void*) {
    auto& s = main_window_state();
    show_panel(s.main_window, s.apps_panel, kAppsSuffix);
  });
  buttons->end();
}

void show_confirm_removal(Fl_Window* window, Fl_Group* panel) {
  auto& state = main_window_state();
  hide_panels(window, kConfirmRemovalSuffix);
  if (state.removal_label != nullptr) {
    // With no pending id, an empty id is still passed to the lookup.
    const std::string id = state.pending_removal_id.value_or("");
    std::printf("Deleting app with id2: %s\n", id.c_str());
    // A lookup error keeps the label shown last; a successful lookup with no label shows "Label
    // not found".
    auto label = software_label_by_id(id);
    if (!label) {
      std::printf("Error: %s\n", label.error().c_str());
    } else {
      Fl_Box* shown = state.removal_label;
      shown->copy_label(elided_text(label->value_or("Label not found"), shown->labelfont(),
                                    shown->labelsize(), kRemovalLabelWidth)
                            .c_str());
      fit_box_to_label(shown);
    }
    std::fflush(stdout);
  }
  // Shown directly rather than through show_panel, because hide_panels above has already set the
  // title and hidden the rest.
  panel->show();
}

void on_remove_confirmed() {
  auto& state = main_window_state();
  // Nothing to return to before the panels exist.
  if (state.apps_panel == nullptr) return;
  const std::string id = state.pending_removal_id.value_or("");
  // On success the working window list and the visible rows are refreshed; on failure the list
  // stays as it was, and either way the Apps panel is shown.
  if (delete_software(id)) {
    (void)update_working_window_list();
    reload_software_list();
    std::printf("App Deleted %s\n", id.c_str());
  } else {
    std::printf("Couldn't delete %s\n", id.c_str());
  }
  std::fflush(stdout);
  show_panel(state.main_window, state.apps_panel, kAppsSuffix);
}

}  // namespace quorbelin
