#include "platform/fake/process_fake.hpp"

#include <mutex>

#include "platform/process.hpp"

namespace quorbelin::platform {

namespace {

struct FakeProcessState {
  std::mutex lock;
  bool console_shared = true;
  std::optional<bool> console_released;
  bool start_fails = false;
  std::vector<fake::StartedProcess> started;
};

FakeProcessState& state() {
  static FakeProcessState instance;
  return instance;
}

}  // namespace

// The test's own standard streams stay as they are; only the decision is kept.
void apply_console_rule(bool debug) {
  std::lock_guard guard(state().lock);
  state().console_released = !(debug && state().console_shared);
}

Status start_process(const OpenFile& program, const std::filesystem::path& name) {
  // What would run is what the descriptor holds now, whatever its name leads to.
  auto content = read_all(program);
  std::lock_guard guard(state().lock);
  if (state().start_fails || !content) return fail("Cannot start " + name.string());
  state().started.push_back({name, std::string(content->begin(), content->end())});
  return {};
}

namespace fake {

void set_console_shared(bool shared) {
  std::lock_guard guard(state().lock);
  state().console_shared = shared;
}

std::optional<bool> console_released() {
  std::lock_guard guard(state().lock);
  return state().console_released;
}

std::vector<StartedProcess> started_processes() {
  std::lock_guard guard(state().lock);
  return state().started;
}

void set_process_start_fails(bool fails) {
  std::lock_guard guard(state().lock);
  state().start_fails = fails;
}

void reset_process_fake() {
  std::lock_guard guard(state().lock);
  state().console_shared = true;
  state().console_released.reset();
  state().start_fails = false;
  state().started.clear();
}

}  // namespace fake

}  // namespace quorbelin::platform
