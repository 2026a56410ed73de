#pragma once
// An unbounded channel for many senders and one receiver. It closes when the last sender
// is gone, so a receiver learns that nobody will ever send again (for example that the
// thread which was to hand something over has ended).

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorbelin {

/// What a receiver is told when the channel closed while it waited for a value.
inline constexpr const char* kChannelClosedText = "receiving on a closed channel";

namespace channel_detail {
template <class T>
struct State {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<T> queue;
  int senders = 0;
};
}  // namespace channel_detail

/// The sending end; copies share the channel, the last one to go closes it.
template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
    std::lock_guard guard(state_->lock);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender&) = delete;
  Sender& operator=(Sender&&) = delete;
  ~Sender() {
    if (!state_) return;
    std::lock_guard guard(state_->lock);
    if (--state_->senders == 0) state_->ready.notify_all();
  }

  /// Queues a value; never blocks.
  void send(T value) const {
    std::lock_guard guard(state_->lock);
    state_->queue.push_back(std::move(value));
    state_->ready.notify_one();
  }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

/// The receiving end.
template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  /// Waits for the next value; none once the channel is closed and empty.
  std::optional<T> receive() const {
    std::unique_lock guard(state_->lock);
    state_->ready.wait(guard, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

/// A new channel: its only sender and its receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quorbelin
