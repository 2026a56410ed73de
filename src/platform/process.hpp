#pragma once
// The process's own facilities: its console, its own file, the per-user data and configuration
// folders, the single-instance lock, and starting other programs.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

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

/// Why the instance lock could not be had.
enum class LockFailure {
  open_failed,  ///< the lock file cannot be opened or created
  refused,      ///< another process holds the lock, or the lock call failed
};

/// Opens (creating when missing, never truncating, never through a link) the lock file and
/// takes a non-blocking exclusive lock on the whole file. The handle stays open for the life
/// of the process.
std::variant<InstanceLock, LockFailure> take_instance_lock(const std::filesystem::path& path);

/// Starts the program in the open file `program` (exactly its bytes, never a lookup by name)
/// with `name` as the command, no arguments and its standard streams on the null device;
/// nobody waits for it. Fails when it cannot start, for instance when this system cannot run
/// that kind of program.
Status start_process(const OpenFile& program, const std::filesystem::path& name);

}  // namespace quorbelin::platform
