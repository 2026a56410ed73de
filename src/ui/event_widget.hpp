#pragma once
// FLTK 1.3 offers no event hook on a widget, so every widget that needs a handler of ours
// is one of these: the toolkit's own handling runs first, then the stored handler, and the
// event counts as handled when either of the two handled it. The widget also keeps alive
// whatever its handlers and images need (images, animations, state), for as long as it lives.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorbelin {

/// A toolkit widget of class W with a stored event handler and owned resources.
template <class W>
class EventWidget : public W {
 public:
  using W::W;

  /// Runs after the widget's own handling; returns whether it handled the event.
  std::function<bool(int event)> on_event;

  /// Resources the widget's images and handlers refer to, released with the widget.
  std::vector<std::shared_ptr<void>> kept;

  int handle(int event) override {
    const int own = W::handle(event);
    const bool ours = on_event ? on_event(event) : false;
    return own || ours ? 1 : 0;
  }

  /// Keeps the resource for the widget's life and hands back a plain pointer to it.
  template <class T>
  T* keep(std::shared_ptr<T> resource) {
    T* raw = resource.get();
    kept.push_back(std::move(resource));
    return raw;
  }
};

}  // namespace quorbelin
