/*
 * Checks that FlexLayout gives fixed children their set size on the main axis and shares what
 * remains equally among the other visible children, with the gap between them. It also checks that
 * every child stretches to the full cross size and that a resize lays the row out again.
 */
#include "ui/flex_layout.hpp"

#include <FL/Fl_Box.H>
#include <gtest/gtest.h>

namespace quorbelin {
namespace {

TEST(FlexLayout, FixedChildrenKeepTheirSizeAndTheRestShareWhatIsLeft) {
  FlexLayout row(10, 20, 300, 40, FlexLayout::ROW);
  row.gap(5);
  auto* a = new Fl_Box(0, 0, 1, 1);
  auto* b = new Fl_Box(0, 0, 1, 1);
  auto* c = new Fl_Box(0, 0, 1, 1);
  auto* hidden = new Fl_Box(0, 0, 1, 1);
  hidden->hide();
  row.fixed(a, 50);
  row.fixed(a, 60);  // the later size counts
  row.end();
  // 300 - 60 - 2 gaps of 5 = 230 for the two others.
  EXPECT_EQ(a->x(), 10);
  EXPECT_EQ(a->w(), 60);
  // b starts at 10 + 60 + 5 = 75, and c at 75 + 115 + 5 = 195.
  EXPECT_EQ(b->x(), 75);
  EXPECT_EQ(b->w(), 115);
  EXPECT_EQ(c->x(), 195);
  EXPECT_EQ(c->w(), 115);
  for (Fl_Box* box : {a, b, c}) {
    EXPECT_EQ(box->y(), 20);
    EXPECT_EQ(box->h(), 40);
  }
  row.resize(0, 100, 200, 50);  // a new size lays the row out again
  // 200 - 60 - 10 = 130, split in two, gives 65 each, and b starts at 0 + 60 + 5.
  EXPECT_EQ(b->x(), 65);
  EXPECT_EQ(b->w(), 65);
  EXPECT_EQ(c->h(), 50);
}

TEST(FlexLayout, AColumnStacksDownwardsAndFixedSizesMayOverflow) {
  FlexLayout column(0, 0, 100, 100, FlexLayout::COLUMN);
  auto* a = new Fl_Box(0, 0, 1, 1);
  auto* b = new Fl_Box(0, 0, 1, 1);
  column.fixed(a, 80);
  column.fixed(b, 70);
  column.end();
  EXPECT_EQ(a->y(), 0);
  // 80 + 70 exceeds the 100 available, and nothing shrinks.
  EXPECT_EQ(b->y(), 80);
  EXPECT_EQ(b->h(), 70);
  EXPECT_EQ(b->w(), 100);
}

}  // namespace
}  // namespace quorbelin
