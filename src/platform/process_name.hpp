#pragma once
// A running process's executable name, read from its folder under /proc.

#include <filesystem>
#include <string>

namespace quorbelin::platform {

/// The file name of the executable of the process whose /proc folder is given: the target of
/// its "exe" link; when that cannot be read (another user's process, one that is not dumpable,
/// a zombie), its command name, which the kernel cuts at 15 bytes; a cut one is completed from
/// the first word of the command line when that extends it. Empty when nothing can be read.
std::string process_executable_name(const std::filesystem::path& proc_folder);

}  // namespace quorbelin::platform
