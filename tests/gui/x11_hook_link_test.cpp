// The hand-over between the hook and a burst that opens (no display needed): each key press
// of the user's is either handed on before the burst, for the caller to find as typed ahead
// of it, or kept for the burst's repair, never both and never neither.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// Xlib's macros (None, Bool) would clash with gtest's names: included last.
#include "platform/x11/x11_hook_link.hpp"

namespace quorbelin::platform::x11 {
namespace {

using namespace std::chrono_literals;

TEST(X11HookLink, APressIsHandedOnBeforeABurstOpensOrKeptForIt) {
  const RecordedKey press{38, true, KeySource::device, true};
  ASSERT_EQ(key_owner(press), KeyOwner::user);  // no burst: handed on
  std::atomic<bool> handed_on{false};
  std::thread hook([&] {
    std::this_thread::sleep_for(5ms);  // the handler queues the key meanwhile
    handed_on = true;
    press_handed_on();
  });
  open_link_burst();
  EXPECT_TRUE(handed_on) << "the burst opened while the press was still being handed on";
  hook.join();

  EXPECT_EQ(key_owner(press), KeyOwner::user_kept);
  note_user_key_text("a", false);
  press_handed_on();
  const std::vector<UserInputAmid> input = take_user_input();
  ASSERT_EQ(input.size(), 1u);
  EXPECT_EQ(input[0].text, "a");
  EXPECT_EQ(close_link_burst(), BurstOutcome::user_input_inside);
  EXPECT_EQ(key_owner(press), KeyOwner::user);
  press_handed_on();
}

}  // namespace
}  // namespace quorbelin::platform::x11
