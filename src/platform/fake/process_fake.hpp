#pragma once
// Control of the fake process facilities: what the console rule decided and which programs
// were started. The data folder and the instance lock are the real POSIX ones in every
// backend; tests steer them through the environment and temporary folders.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorbelin::platform::fake {

/// Whether the fake console counts as shared (a terminal, pipe or file); true at first.
void set_console_shared(bool shared);

/// What the last `apply_console_rule` decided: true when the streams were released; none
/// before the first call.
std::optional<bool> console_released();

/// A program that `start_process` was asked to start: its command and the bytes its
/// descriptor held.
struct StartedProcess {
  std::filesystem::path program;
  std::string content;
};

/// The programs started so far, oldest first.
std::vector<StartedProcess> started_processes();

/// Makes the next `start_process` calls fail (or succeed again).
void set_process_start_fails(bool fails);

/// Forgets the programs started and the console decision; the console is shared again.
void reset_process_fake();

}  // namespace quorbelin::platform::fake
