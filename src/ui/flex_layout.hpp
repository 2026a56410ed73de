#pragma once
// A row or column that lays its visible children out side by side: children given a fixed
// size keep it, the others share what is left, with a gap between neighbours. Each child
// takes the full height of a row (full width of a column).

#include <FL/Fl_Group.H>

#include <vector>

namespace quorbelin {

/// A flex row or column; lays out on every resize and when it is ended.
class FlexLayout : public Fl_Group {
 public:
  enum Direction { ROW = 1, COLUMN = 0 };

  FlexLayout(int x, int y, int w, int h, Direction direction = ROW);

  /// Spacing in pixels between neighbouring children.
  void gap(int pixels) { gap_ = pixels; }
  int gap() const { return gap_; }

  /// Gives the child a fixed width (row) or height (column).
  void fixed(Fl_Widget* child, int size);

  /// Places the children now.
  void layout();

  void end();
  void resize(int x, int y, int w, int h) override;

 private:
  struct FixedSize {
    Fl_Widget* child;
    int size;
  };
  int fixed_size_of(const Fl_Widget* child) const;

  Direction direction_;
  int gap_ = 0;
  std::vector<FixedSize> fixed_;
};

}  // namespace quorbelin
