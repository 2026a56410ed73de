#pragma once
// The folder of the program's shipped files: its pictures ("./images/"), its dictionary
// ("./map-data/") and its shipped "quorbelin.conf". The program's names for them are relative,
// as "./images/logo.png"; they resolve in this folder, never in whatever folder the program was
// started in (a development start chooses the working folder on purpose).

#include <filesystem>
#include <string>

namespace quorbelin {

/// The runtime folder of the program file `executable` (the program's or the dictionary
/// tool's): ../run for a program of a CMake build folder (the one holding CMakeCache.txt),
/// else ../share/quorbelin.
std::filesystem::path runtime_folder_of(const std::filesystem::path& executable);

/// Sets the runtime folder; `main` calls it once, before any other thread exists. An empty path
/// (the default) is the working folder.
void set_runtime_folder(std::filesystem::path folder);

/// The runtime folder; empty for the working folder.
const std::filesystem::path& runtime_folder();

/// A name beginning with "./" resolved in the runtime folder («./images/logo.png» becomes
/// «/usr/share/quorbelin/images/logo.png»); any other name is returned as it is.
std::string runtime_path(const std::string& name);

}  // namespace quorbelin
