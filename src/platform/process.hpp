#pragma once
// The process's own facilities: its console, its own file, the per-user data and configuration
// folders, the single-instance lock, and starting other programs.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/private_files.hpp"

namespace quorbelin::platform {

/// Keeps standard output and error only when `debug` is set and they lead somewhere (a
/// terminal, a pipe or a file); otherwise points both at the null device.
void apply_console_rule(bool debug);

/// The per-user application-data folder ("APPDATA"): $XDG_DATA_HOME, else $HOME/.local/share;
/// none when neither variable is set.
std::optional<std::string> app_data_variable();

/// The per-user configuration folder: $XDG_CONFIG_HOME, else $HOME/.config; none when neither
/// variable is set.
std::optional<std::filesystem::path> config_home();

/// The system configuration folders, most important first: the entries of $XDG_CONFIG_DIRS,
/// else /etc/xdg.
std::vector<std::filesystem::path> system_config_folders();

/// The running program's own file, as /proc/self/exe names it; "/proc/self/exe" itself when the
/// link cannot be read.
std::filesystem::path executable_path();

/// An open lock file with an exclusive lock on all of it; the lock goes with the process.
struct InstanceLock {
  int descriptor = -1;
};

/// Opens the lock file for writing, creating it with mode 0600 when missing, never truncating
/// it, never through a link and never waiting on a named pipe; an error unless it is a plain
/// file of the user's. One that others may open, as older copies made it, is narrowed to 0600:
/// whoever can open it can hold the lock and block every start.
Result<OpenFile> open_lock_file(const std::filesystem::path& path);

/// Takes a non-blocking exclusive lock on the whole of the open lock file, whose handle then
/// stays open for the life of the process; none when another process holds the lock or the
/// lock call fails.
std::optional<InstanceLock> take_instance_lock(OpenFile file);

/// Starts the program in the open file `program` (exactly its bytes, never a lookup by name)
/// with `name` as the command, no arguments and its standard streams on the null device;
/// nobody waits for it. Fails when it cannot start, for instance when this system cannot run
/// that kind of program.
Status start_process(const OpenFile& program, const std::filesystem::path& name);

}  // namespace quorbelin::platform
