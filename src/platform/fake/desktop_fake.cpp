/*
 * Stands in for the desktop facilities in tests: each call is recorded in one process-wide
 * DesktopRecord instead of reaching a browser or window manager. The fake namespace lets a test
 * read those records, script a failure for open_web_address and reset everything. A mutex guards
 * the record, so calls from several threads are recorded whole and in the order they take the
 * lock.
 */
#include "platform/fake/desktop_fake.hpp"

#include <mutex>

#include "platform/desktop.hpp"

namespace quorbelin::platform {

namespace {

struct DesktopRecord {
  std::mutex lock;
  std::vector<std::string> opened;
  std::vector<std::uint64_t> raised;
  std::optional<std::string> open_failure;
};

DesktopRecord& record() {
  static DesktopRecord instance;
  return instance;
}

}  // namespace

Status open_web_address(const std::string& url) {
  auto& r = record();
  std::lock_guard guard(r.lock);
  r.opened.push_back(url);
  // The address is recorded even when the scripted failure is returned.
  if (r.open_failure) return fail(*r.open_failure);
  return {};
}

void bring_window_to_front(std::uint64_t native_window) {
  auto& r = record();
  std::lock_guard guard(r.lock);
  r.raised.push_back(native_window);
}

// No display of its own: the toolkit's handling of a lost one stays.
void end_process_when_display_lost() {}

namespace fake {

std::vector<std::string> opened_web_addresses() {
  std::lock_guard guard(record().lock);
  return record().opened;
}

std::vector<std::uint64_t> raised_windows() {
  std::lock_guard guard(record().lock);
  return record().raised;
}

void set_web_open_failure(std::optional<std::string> text) {
  std::lock_guard guard(record().lock);
  record().open_failure = std::move(text);
}

void reset_desktop() {
  std::lock_guard guard(record().lock);
  record().opened.clear();
  record().raised.clear();
  record().open_failure.reset();
}

}  // namespace fake
}  // namespace quorbelin::platform
