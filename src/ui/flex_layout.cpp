/*
 * fixed() records a size per child in a small list. layout(), run from end() and from every
 * resize, gives those sizes to the visible children and splits the rest of the row or column among
 * the unfixed ones.
 */
#include "ui/flex_layout.hpp"

#include <algorithm>

namespace quorbelin {

FlexLayout::FlexLayout(int x, int y, int w, int h, Direction direction)
    : Fl_Group(x, y, w, h), direction_(direction) {
  type(direction);
}

// A second call for the same child replaces its size instead of adding another entry.
void FlexLayout::fixed(Fl_Widget* child, int size) {
  for (auto& entry : fixed_) {
    if (entry.child == child) {
      entry.size = size;
      return;
    }
  }
  fixed_.push_back({child, size});
}

int FlexLayout::fixed_size_of(const Fl_Widget* child) const {
  for (const auto& entry : fixed_) {
    if (entry.child == child) return entry.size;
  }
  // -1 marks a flexible child.
  return -1;
}

void FlexLayout::layout() {
  std::vector<Fl_Widget*> shown;
  for (int i = 0; i < children(); ++i) {
    if (child(i)->visible()) shown.push_back(child(i));
  }
  if (shown.empty()) return;
  const bool row = direction_ == ROW;
  const int length = row ? w() : h();
  int fixed_total = 0, flexible = 0;
  for (auto* c : shown) {
    const int size = fixed_size_of(c);
    size >= 0 ? fixed_total += size : ++flexible;
  }
  // Example: a row 300 wide with four visible children (fixed 10 and 20, two flexible) and gap 5
  // has spare 300 - 30 - 15 = 255. That gives share 127 and leftover 1, so the flexible children
  // get 128 and 127.
  const int spare = length - fixed_total - gap_ * static_cast<int>(shown.size() - 1);
  // A negative spare counts as 0, so flexible children shrink to nothing rather than taking a
  // negative size.
  const int share = flexible > 0 ? std::max(0, spare) / flexible : 0;
  int leftover = flexible > 0 ? std::max(0, spare) - share * flexible : 0;
  int at = row ? x() : y();
  for (auto* c : shown) {
    int size = fixed_size_of(c);
    if (size < 0) {
      size = share + (leftover > 0 ? 1 : 0);
      if (leftover > 0) --leftover;
    }
    row ? c->resize(at, y(), size, h()) : c->resize(x(), at, w(), size);
    at += size + gap_;
  }
  damage(FL_DAMAGE_ALL);
}

void FlexLayout::end() {
  Fl_Group::end();
  layout();
}

void FlexLayout::resize(int x, int y, int w, int h) {
  // Fl_Widget::resize rather than Fl_Group::resize, so the group's own scaling of its children
  // does not run; layout() places them instead.
  Fl_Widget::resize(x, y, w, h);
  layout();
}

}  // namespace quorbelin
