// clang-format off
#include "gui_harness.hpp"  // first: the toolkit's X11 macros would break gtest
// clang-format on
#include "ui/dialogs.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Window.H>

#include "pixels.hpp"

namespace quorbelin {
namespace {

using testing::GuiTest;
using testing::post;
using testing::pump_until;

// The cast yields null when the child at that index is not a W, so a changed child order shows up
// as a failed null check rather than a misread widget.
template <class W>
W* child_of(Fl_Window* window, int index) {
  return dynamic_cast<W*>(window->child(index));
}

// The message dialog reads the kind from "respond", which picks its title and its OK button's
// pressed colour, and the text from "payload".
FieldMap message_request(FieldValue respond, std::string payload) {
  return FieldMap{{"respond", std::move(respond)}, {"payload", std::move(payload)}};
}

// Posts the task from a worker and pumps until its window is up; the worker then waits for
// the window's outcome.
struct OpenDialog {
  testing::Posted<std::optional<GuiValue>> posted;
  Fl_Window* window;
};

// The set of windows shown before posting lets the new dialog be found even after another window's
// event has moved it to the front of the toolkit's list; when none appears, the window is null
// after a recorded failure.
OpenDialog open_dialog(GuiTaskFunction task, GuiValue request) {
  const auto before = testing::shown_windows();
  auto posted = testing::post_task(std::move(task), std::move(request));
  Fl_Window* window = testing::pump_until_new_window(before);
  EXPECT_NE(window, nullptr);
  return {std::move(posted), window};
}

class DialogsTest : public GuiTest {};

TEST_F(DialogsTest, MessageDialogTakesTheLookOfItsKind) {
  struct Case {
    FieldValue respond;
    const char* title;
    Fl_Color pressed;
  };
  // The last two cases are a spelling that differs only in case and a non-string value; both fall
  // to an empty title and the same pressed colour, so only the four exact lowercase kinds pick a
  // look.
  const Case cases[] = {
      {std::string("error"), "Oops, Error!", 0xED1B2E00},
      {std::string("success"), "Great!", 0x25AE8800},
      {std::string("info"), "Acknowledgement!", 0x2196F300},
      {std::string("danger"), "Warning!", 0xF84D0200},
      {std::string("Error"), "", 0xE2755E00},
      {std::int64_t{3}, "", 0xE2755E00},
  };
  for (const auto& c : cases) {
    auto dialog = open_dialog(build_message_dialog, message_request(c.respond, "Hello"));
    Fl_Window* window = dialog.window;
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->label(), c.title);
    EXPECT_EQ(window->w(), 400);
    EXPECT_EQ(window->h(), 150);
    // The dialog is centred across the screen: on a screen 1280 wide its left edge is at (1280 -
    // 400) / 2 = 440.
    EXPECT_EQ(window->x(), (Fl::w() - 400) / 2);
    EXPECT_EQ(window->color(), 0xFEFEFE00u);
    auto* view = child_of<Fl_Help_View>(window, 0);
    ASSERT_NE(view, nullptr);
    // The payload comes back wrapped in bold and centred, after an empty paragraph.
    EXPECT_STREQ(view->value(), "<p> </p><center><b>Hello</b></center>");
    EXPECT_EQ(view->textfont(), FL_HELVETICA);
    EXPECT_EQ(view->textsize(), 18);
    auto* separator = child_of<Fl_Box>(window, 1);
    EXPECT_EQ(separator->y(), 99);
    EXPECT_EQ(separator->box(), FL_EMBOSSED_FRAME);
    auto* ok = child_of<Fl_Button>(window, 2);
    EXPECT_STREQ(ok->label(), "OK");
    EXPECT_EQ(ok->x(), 150);
    EXPECT_EQ(ok->y(), 110);
    EXPECT_EQ(ok->selection_color(), c.pressed);
    EXPECT_EQ(ok->labelfont(), FL_HELVETICA);
    // The click lands inside the OK button, whose corner is at (150, 110).
    testing::click(window, 200, 125);
    // get pumps the loop until the worker's call returns; the outcome is the dialog's own Window,
    // which is hidden by then.
    auto outcome = dialog.posted.get();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(std::get<Window>(*outcome).handle, window);
    EXPECT_FALSE(window->visible());
  }
}

// How far the dialog's text, as its text view draws it, is from the text drawn in the font
// (0: the same shape), and where the drawn ink lies in the view.
struct DrawnText {
  double difference;
  testing::InkMask ink;
};

// Both the view's picture and a reference rendering of the text in `font` at the view's size are
// reduced to ink masks by the view's text and background colours; the view's mask is kept for
// position checks.
DrawnText drawn_text(Fl_Help_View* view, const std::string& text, Fl_Font font) {
  const Fl_Color ink = view->textcolor(), background = view->color();
  auto drawn = testing::ink_of(testing::picture_of(view), ink, background);
  auto reference = testing::ink_of(
      testing::picture_of_text(text, font, view->textsize(), ink, background), ink, background);
  return {testing::shape_difference(drawn, reference), drawn};
}

TEST_F(DialogsTest, BothDialogsDrawTheirTextBoldInTheSansFace) {
  struct Case {
    const char* name;
    GuiTaskFunction task;
    FieldMap request;
  };
  const Case cases[] = {
      {"message", build_message_dialog, message_request(std::string("info"), "Bold")},
      {"confirm", build_confirm_dialog,
       FieldMap{{"title", std::string("T")}, {"payload", std::string("Bold")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = open_dialog(c.task, c.request);
    auto* view = child_of<Fl_Help_View>(dialog.window, 0);
    // The drawn text has the shape of the sans bold face, not that of the regular one, nor
    // the serif one that the other windows never use.
    EXPECT_LT(drawn_text(view, "Bold", FL_HELVETICA_BOLD).difference, 0.05);
    // The right face must score below 0.05 and every wrong one above 0.3, so no single rendering
    // can pass both.
    EXPECT_GT(drawn_text(view, "Bold", FL_HELVETICA).difference, 0.3);
    EXPECT_GT(drawn_text(view, "Bold", FL_TIMES_BOLD).difference, 0.3);
    // Each dialog is closed and its worker collected before the next case, so the next case's set
    // of shown windows does not hold a leftover dialog.
    testing::press_close_box(dialog.window);
    dialog.posted.get();
  }
}

TEST_F(DialogsTest, MessageDialogRendersMarkupAndEndsOnEnterOrCloseBox) {
  auto dialog =
      open_dialog(build_message_dialog, message_request(std::string("danger"), "<i>x</i>"));
  auto* view = child_of<Fl_Help_View>(dialog.window, 0);
  // The x in bold italics (neither only bold nor only italic), centred, below the line that
  // the empty paragraph takes.
  const auto x = drawn_text(view, "x", FL_HELVETICA_BOLD_ITALIC);
  EXPECT_LT(x.difference, 0.05);
  EXPECT_GT(drawn_text(view, "x", FL_HELVETICA_BOLD).difference, 0.1);
  EXPECT_GT(drawn_text(view, "x", FL_HELVETICA_ITALIC).difference, 0.1);
  // The ink's midpoint must lie within 10 px of the view's centre; for a view 380 wide, between
  // 180 and 200.
  EXPECT_NEAR((x.ink.left + x.ink.right) / 2.0, view->w() / 2.0, 10);
  // The ink starts at least one text size down, below the line the empty paragraph takes.
  EXPECT_GE(x.ink.top, view->textsize());
  testing::screenshot("message-dialog-danger");
  testing::press_key(dialog.window, FL_Enter, "\r");
  auto outcome = dialog.posted.get();
  ASSERT_TRUE(outcome && std::holds_alternative<Window>(*outcome));

  auto closed = open_dialog(build_message_dialog, message_request(std::string("info"), "Bye"));
  testing::press_close_box(closed.window);
  auto closed_outcome = closed.posted.get();
  ASSERT_TRUE(closed_outcome.has_value());
  EXPECT_EQ(std::get<Window>(*closed_outcome).handle, closed.window);
}

// show_message blocks its worker until the dialog is dismissed; ready() still being false while
// the window is up shows that it waits.
TEST_F(DialogsTest, ShowMessageReturnsOnceTheDialogIsDismissed) {
  auto posted = post([] {
    show_message(MessageKind::error, "Something is not going correctly; please try again.");
    return true;
  });
  // The first window is enough here because this dialog is the only window open.
  ASSERT_TRUE(pump_until([] { return Fl::first_window() != nullptr; }));
  Fl_Window* window = Fl::first_window();
  EXPECT_STREQ(window->label(), "Oops, Error!");
  testing::screenshot("message-dialog-error");
  EXPECT_FALSE(posted.ready());
  testing::click(window, 200, 125);
  EXPECT_TRUE(posted.get());
}

TEST_F(DialogsTest, ConfirmAnswersFollowTheButtonsKeysAndCloseBox) {
  struct Case {
    const char* name;
    std::function<void(Fl_Window*)> act;
    bool answer;
  };
  // Both buttons sit on y 125: Yes (child 3, left edge at 90) is clicked at x 140, Cancel (child
  // 2) at x 260.
  const Case cases[] = {
      {"Yes click", [](Fl_Window* w) { testing::click(w, 140, 125); }, true},
      {"Enter", [](Fl_Window* w) { testing::press_key(w, FL_Enter, "\r"); }, true},
      {"Cancel click", [](Fl_Window* w) { testing::click(w, 260, 125); }, false},
      {"Escape", [](Fl_Window* w) { testing::press_key(w, FL_Escape, "\033"); }, false},
      {"close box", [](Fl_Window* w) { testing::press_close_box(w); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = testing::shown_windows();
    // show_confirm returns a result whose value is the answer and whose error is the failure text.
    auto posted = post([] { return show_confirm("Close Quorbelin", "Are you sure?"); });
    Fl_Window* window = testing::pump_until_new_window(before);
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->label(), "Close Quorbelin");
    auto* view = child_of<Fl_Help_View>(window, 0);
    EXPECT_EQ(view->textcolor(), 0x50505000u);
    EXPECT_STREQ(child_of<Fl_Button>(window, 2)->label(), "Cancel");
    EXPECT_STREQ(child_of<Fl_Button>(window, 3)->label(), "Yes");
    EXPECT_EQ(child_of<Fl_Button>(window, 2)->labelfont(), FL_HELVETICA);
    EXPECT_EQ(child_of<Fl_Button>(window, 3)->labelfont(), FL_HELVETICA);
    EXPECT_EQ(child_of<Fl_Button>(window, 3)->x(), 90);
    c.act(window);
    auto answer = posted.get();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, c.answer);
    EXPECT_FALSE(window->visible());
  }
}

TEST_F(DialogsTest, ConfirmDialogLooksFinished) {
  auto posted = post(
      [] { return show_confirm("Close Quorbelin", "Are you sure you want to close Quorbelin?"); });
  ASSERT_TRUE(pump_until([] { return Fl::first_window() != nullptr; }));
  testing::screenshot("confirm-dialog");
  testing::click(Fl::first_window(), 260, 125);
  EXPECT_FALSE(*posted.get());
}

// Without the logo picture the confirm dialog must still open and answer.
TEST_F(DialogsTest, ConfirmWithoutIconStillShows) {
  remove_image("logo.ico");
  auto posted = post([] { return show_confirm("T", "Q"); });
  ASSERT_TRUE(pump_until([] { return Fl::first_window() != nullptr; }));
  testing::click(Fl::first_window(), 140, 125);
  EXPECT_TRUE(*posted.get());
}

// A request that is not a field map, whether absent or a bool, gives no value and opens no window,
// and run_on_gui_thread passes that empty outcome back to the worker.
TEST_F(DialogsTest, RequestsThatAreNoMapBuildNothing) {
  EXPECT_FALSE(build_message_dialog(std::nullopt).has_value());
  EXPECT_FALSE(build_confirm_dialog(GuiValue{true}).has_value());
  EXPECT_EQ(Fl::first_window(), nullptr);
  auto posted = post([] { return run_on_gui_thread(build_confirm_dialog, std::nullopt); });
  EXPECT_FALSE(posted.get().has_value());
}

// With gui_ready false, show_confirm fails at once instead of waiting for a window; confirm_answer
// maps an absent outcome to "failed", any non-bool value to "invalid", and a bool to the answer
// itself.
TEST_F(DialogsTest, ConfirmFailsAtOnceWithoutGuiAndOnAWrongAnswer) {
  gui_ready = false;
  auto answer = show_confirm("T", "Q");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Confirm dialog failed.");
  EXPECT_EQ(Fl::first_window(), nullptr);

  EXPECT_EQ(confirm_answer(std::nullopt).error(), "Confirm dialog failed.");
  EXPECT_EQ(confirm_answer(GuiValue{Window{nullptr}}).error(), "Confirm data invalid.");
  EXPECT_EQ(confirm_answer(GuiValue{FieldMap{}}).error(), "Confirm data invalid.");
  EXPECT_TRUE(*confirm_answer(GuiValue{true}));
  EXPECT_FALSE(*confirm_answer(GuiValue{false}));
}

}  // namespace
}  // namespace quorbelin
