#include <mutex>

#include "platform/fake/foreground_fake.hpp"

namespace quorbelin::platform {
namespace {

struct FakeForeground {
  std::mutex lock;
  ForegroundProcess process;
  std::size_t queries = 0;
};

// Never destroyed: a detached sensor thread may still ask while the process ends.
FakeForeground& fake_foreground() {
  static auto* state = new FakeForeground;
  return *state;
}

}  // namespace

ForegroundProcess foreground_process() {
  FakeForeground& fg = fake_foreground();
  std::lock_guard guard(fg.lock);
  ++fg.queries;
  return fg.process;
}

namespace fake {

void set_foreground_process(ForegroundProcess process) {
  FakeForeground& fg = fake_foreground();
  std::lock_guard guard(fg.lock);
  fg.process = std::move(process);
}

std::size_t foreground_queries() {
  FakeForeground& fg = fake_foreground();
  std::lock_guard guard(fg.lock);
  return fg.queries;
}

}  // namespace fake
}  // namespace quorbelin::platform
