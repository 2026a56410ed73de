// The FAQ panel: five questions on shaded rows, each unfolding its answer when clicked.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>

#include <array>
#include <memory>

#include "ui/flex_layout.hpp"
#include "ui/image_scaling.hpp"
#include "ui/panel.hpp"

namespace quorbelin {

namespace {

// Both texts are static literals, so the boxes can use them as labels for the program's whole run.
struct FaqEntry {
  const char* question;
  const char* answer;
};

// Built into the list in this order, each as a question row followed by its hidden answer.
constexpr std::array<FaqEntry, 5> kFaq{{
    {"Sometimes the space doesn't go in the right place, and I cannot type what I wanted to  "
     "type because of this.",
     "Content 1"},
    {"Sometimes the space doesn't get made between words or inserted before the shorthand.",
     "To extend on the answer in the first question, we know. It will take more time, but we "
     "can make the spaces, and this is one of our top priorities. We have released this first "
     "version of Quorbelin with known issues because we feel that it is \u201cgood enough\u201d "
     "to help people type faster. We won't settle on \u201cexcellent\u201d, we want it to be "
     "near perfect."},
    {"Sometimes when I try and fix an issue, it doesn't work as easily as I would have liked.",
     "Content 3"},
    {"How can I learn more shorthand?", "Content 4"},
    {"May I suggest more shorthand to Quorbelin?/Can I help steer Quorbelin in the direction "
     "that will help me most in my typing?",
     "Content 5"},
}};

constexpr const char* kArrowDown = "./images/dropdown-arrow-down.png";
constexpr const char* kArrowUp = "./images/dropdown-arrow-up.png";
constexpr Fl_Color kRowColour = 0xF5F8FA00;

// With width 0 the label is measured on a single unwrapped line, so its width can be divided into
// a line count.
int label_width(const Fl_Widget* widget) {
  int w = 0, h = 0;  // a zero width measures on one line
  widget->measure_label(w, h);
  return w;
}

// Rounds up: 950 pixels by 400 gives 3.
int ceil_div(int value, int by) {
  return (value + by - 1) / by;
}

// The arrow of one row: its picture is replaced on every toggle and kept with the row.
void set_arrow(EventWidget<FlexLayout>* row, Fl_Box* arrow, const char* path) {
  auto image = load_png_or_report(path);
  if (!image) return;
  arrow->image(image.get());
  row->kept.assign(1, image);
}

// A push anywhere on the row toggles it. Fl::redraw repaints every window, because showing or
// hiding the answer moves every row below it in the list.
bool on_faq_toggle(EventWidget<FlexLayout>* row, Fl_Box* answer, Fl_Box* arrow, int event) {
  if (event != FL_PUSH) return false;
  if (answer->visible()) {
    answer->hide();
    set_arrow(row, arrow, kArrowDown);
  } else {
    answer->show();
    set_arrow(row, arrow, kArrowUp);
  }
  Fl::redraw();
  return true;
}

// Widgets made here join the current group: the row's children go into the row until row->end(),
// and the answer goes into the list that build_faq_content began.
void add_entry(const FaqEntry& entry, int list_width) {
  // The row is 80 pixels narrower than the list and starts with height 0; its real height is set
  // once its text has been measured.
  auto* row = new EventWidget<FlexLayout>(0, 0, list_width - 80, 0);
  row->color(kRowColour);
  row->box(FL_RFLAT_BOX);
  row->gap(5);
  auto* left = new Fl_Box(0, 0, 10, 10);
  auto* question = new Fl_Box(10, 0, 0, 0, entry.question);
  question->position(row->x() + (row->w() - question->w()) / 2, question->y());
  question->box(FL_RFLAT_BOX);
  question->color(kRowColour);
  question->selection_color(kRowColour);
  question->align(FL_ALIGN_WRAP);
  question->labelcolor(0x0F2F6500);
  question->labelfont(FL_HELVETICA_ITALIC);
  question->labelsize(20);
  auto* arrow = new Fl_Box(0, 0, 0, 0);
  arrow->align(FL_ALIGN_RIGHT);
  set_arrow(row, arrow, kArrowDown);
  auto* right = new Fl_Box(0, 0, 10, 10);
  // Estimates the wrapped lines at 400 pixels each. A 1000-pixel question gives 3 lines, so the
  // height is max(90, arrow height) + 20; the height is never below 40.
  const int lines = ceil_div(label_width(question), 400);
  int height = std::max(30 * lines, arrow->h()) + 20;
  if (height <= 40) height = 40;
  row->fixed(left, 10);
  row->fixed(question, row->w());
  row->fixed(arrow, 20);
  row->fixed(right, 10);
  // Goes through FlexLayout::resize, so the children are laid out at the new height.
  row->resize(row->x(), row->y(), row->w(), height);
  row->gap(5);
  // Closes the row, so the answer box that follows becomes the row's sibling in the list, placed
  // directly under it.
  row->end();

  auto* answer = new Fl_Box(0, 0, list_width, 0, entry.answer);
  answer->labelfont(FL_HELVETICA_BOLD_ITALIC);
  answer->labelsize(20);
  answer->labelcolor(0x42495900);
  answer->align(FL_ALIGN_WRAP);
  const int answer_lines = ceil_div(label_width(answer), 400);
  // 20 pixels per line plus 20, and at least 40: one line gives 40, three lines give 80.
  answer->size(list_width, 20 * answer_lines <= 20 ? 40 : 20 * answer_lines + 20);
  // Starts folded; the toggle handler shows it and the list then makes room for it.
  answer->hide();
  // The captured pointers are children of the list, so they live as long as the row that uses
  // them.
  row->on_event = [row, answer, arrow](int event) {
    return on_faq_toggle(row, answer, arrow, event);
  };
}

}  // namespace

// The scroll is recorded in main_window_state. The list is built inside the scroll, and the rows
// are built inside the list, so the groups are ended list first and scroll second.
void build_faq_content(Fl_Group* panel) {
  // Width panel - 165 and height panel - 240, starting at y 180, then centred horizontally in the
  // panel.
  auto* scroll = new Fl_Scroll(2, 180, panel->w() - 165, panel->h() - 240);
  scroll->position(panel->x() + (panel->w() - scroll->w()) / 2, scroll->y());
  // The scrollbar is always shown, only 5 pixels wide; the list is 20 pixels narrower than the
  // scroll to leave room for it.
  scroll->type(Fl_Scroll::VERTICAL_ALWAYS);
  scroll->color(0xFFFFFF00);
  scroll->box(FL_FLAT_BOX);
  scroll->scrollbar_size(5);
  main_window_state().faq_scroll = scroll;
  // The list starts at the scroll area's own origin, where scrolling to the top puts it.
  auto* list = new Fl_Pack(scroll->x(), scroll->y(), scroll->w() - 20, scroll->h());
  list->type(Fl_Pack::VERTICAL);
  list->spacing(10);
  for (const auto& entry : kFaq) add_entry(entry, list->w());
  list->end();
  list->redraw();
  scroll->end();
  scroll->redraw();
  // Places the scroll in the panel whatever group was current when the scroll was made.
  panel->add(scroll);
}

}  // namespace quorbelin
