#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/x11/x11_display.hpp"

extern char** environ;

namespace quorbelin::platform {

Status open_web_address(const std::string& url) {
  // The address goes to the opener as one argument, never through a shell; a leading dash
  // would be read as an option of the opener.
  if (url.empty() || url.front() == '-') return fail("Invalid web address");
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) return fail(std::string("Failed to start xdg-open: ") + std::strerror(error));
  // The opener may hand over to a browser that runs for long; reap it off the GUI thread.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return {};
}

void bring_window_to_front(std::uint64_t native_window) {
  x11::DisplayPtr display = x11::open_display();
  if (!display) return;
  const ::Window window = static_cast<::Window>(native_window);
  x11::request_activation(display.get(), window, x11::ActivationSource::application);
  XRaiseWindow(display.get(), window);
  XFlush(display.get());
}

}  // namespace quorbelin::platform
