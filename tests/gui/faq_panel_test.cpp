// clang-format off
#include "gui_harness.hpp"  // first: the toolkit's X11 macros would break gtest
// clang-format on
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Scroll.H>

#include "ui/panel.hpp"

namespace quorbelin {
namespace {

using testing::GuiTest;

// Each test opens the main window and picks Help/FAQ through the menu as a user would, then waits
// 0.7 s for the list's delayed height changes.
class FaqPanelTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    receiver_ = build_main_window(std::nullopt);
    // Child 1 of the main window is taken to be the menu bar.
    auto* menu = static_cast<Fl_Menu_Bar*>(window()->child(1));
    menu->picked(menu->find_item("&Help/FAQ\t"));
    testing::pump_for(0.7);  // past the lists' half-second height lines
  }
  Fl_Window* window() { return main_window_state().main_window; }
  // The list is the first pack among the scroll's children, since the scroll also holds its
  // scrollbars.
  Fl_Pack* list() {
    Fl_Scroll* scroll = main_window_state().faq_scroll;
    for (int i = 0; i < scroll->children(); ++i) {
      if (auto* pack = dynamic_cast<Fl_Pack*>(scroll->child(i))) return pack;
    }
    return nullptr;
  }
  // The pack alternates question rows and answers: entry n's row is child 2n and its answer 2n +
  // 1, so entry 3 uses children 6 and 7.
  Fl_Group* question_row(int entry) { return static_cast<Fl_Group*>(list()->child(2 * entry)); }
  Fl_Box* question(int entry) { return static_cast<Fl_Box*>(question_row(entry)->child(1)); }
  Fl_Box* arrow(int entry) { return static_cast<Fl_Box*>(question_row(entry)->child(2)); }
  Fl_Box* answer(int entry) { return static_cast<Fl_Box*>(list()->child(2 * entry + 1)); }
  void click_row(int entry) {
    Fl_Widget* row = question_row(entry);
    // The click goes 40 px into the row at half its height; the short pump lets the list lay
    // itself out again.
    testing::click(window(), row->x() + 40, row->y() + row->h() / 2);
    testing::pump_for(0.1);
  }

  // This holds what build_main_window returned for the whole test.
  std::optional<OutcomeReceiver> receiver_;
};

TEST_F(FaqPanelTest, ListsTheFiveQuestionsWithTheirHeights) {
  ASSERT_NE(list(), nullptr);
  ASSERT_EQ(list()->children(), 10);
  EXPECT_STREQ(question(0)->label(),
               "Sometimes the space doesn't go in the right place, and I cannot type what I "
               "wanted to  type because of this.");
  EXPECT_STREQ(question(3)->label(), "How can I learn more shorthand?");
  EXPECT_STREQ(answer(3)->label(), "Content 4");
  const std::string long_answer = answer(1)->label();
  // Only UTF-8 lead bytes (not of the form 10xxxxxx) are counted, so 345 is a count of characters,
  // not bytes.
  EXPECT_EQ(std::count_if(long_answer.begin(), long_answer.end(),
                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }),
            345);
  EXPECT_EQ(question_row(3)->h(), 50);  // one line: 30 x 1 + 20
  for (int entry : {0, 2, 3, 4}) {
    // Folded answers keep a height of 40 while hidden.
    EXPECT_EQ(answer(entry)->h(), 40) << entry;
    EXPECT_FALSE(answer(entry)->visible());
  }
  Fl_Scroll* scroll = main_window_state().faq_scroll;
  EXPECT_EQ(scroll->w(), 635);
  EXPECT_EQ(scroll->h(), 370);
  EXPECT_EQ(scroll->type(), Fl_Scroll::VERTICAL_ALWAYS);
  EXPECT_EQ(list()->w(), 615);
  testing::screenshot("main-window-faq");
}

TEST_F(FaqPanelTest, AClickUnfoldsTheAnswerAndASecondFoldsIt) {
  const Fl_Image* down = arrow(1)->image();
  ASSERT_NE(down, nullptr);
  const int third_question_y = question_row(2)->y();
  click_row(1);
  EXPECT_TRUE(answer(1)->visible());
  EXPECT_NE(arrow(1)->image(), down);  // the up arrow
  EXPECT_GT(answer(1)->h(), 40);
  // The next question moves down by the answer's height plus 10 px of spacing.
  EXPECT_EQ(question_row(2)->y(), third_question_y + answer(1)->h() + 10);
  testing::screenshot("main-window-faq-unfolded");
  click_row(1);
  EXPECT_FALSE(answer(1)->visible());
  EXPECT_EQ(question_row(2)->y(), third_question_y);
}

TEST_F(FaqPanelTest, WithEveryAnswerOpenTheListScrollsAndTheMenuBringsItBack) {
  for (int entry = 0; entry < 5; ++entry) click_row(entry);
  testing::pump_for(0.2);
  Fl_Scroll* scroll = main_window_state().faq_scroll;
  EXPECT_GT(list()->h(), scroll->h());
  // This scrolls to the bottom of the list.
  scroll->scroll_to(0, list()->h() - scroll->h());
  testing::pump_for(0.1);
  EXPECT_GT(scroll->yposition(), 0);
  auto* menu = static_cast<Fl_Menu_Bar*>(window()->child(1));
  // Picking FAQ again must bring the list back to the top within 2 s.
  menu->picked(menu->find_item("&Help/FAQ\t"));
  EXPECT_TRUE(testing::pump_until([&] { return scroll->yposition() == 0; }, 2));
}

TEST_F(FaqPanelTest, AMissingArrowPictureIsReportedAndTheQuestionStillFolds) {
  // Without the up-arrow picture, the click reports the failure on stdout, the answer still
  // unfolds, and the arrow keeps its down picture.
  remove_image("dropdown-arrow-up.png");
  const Fl_Image* down = arrow(0)->image();
  ::testing::internal::CaptureStdout();
  click_row(0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed to load image, using default frame background.\n");
  EXPECT_TRUE(answer(0)->visible());
  EXPECT_EQ(arrow(0)->image(), down);
  click_row(0);
  EXPECT_FALSE(answer(0)->visible());
}

}  // namespace
}  // namespace quorbelin
