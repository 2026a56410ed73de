#pragma once
// Where this start takes its shipped files and its configuration from. An installed program
// finds them beside its own file, in ../share/quorbelin; the program of a build folder takes
// the build's run/ folder; a development start (`--dev`) takes the working folder. The
// configuration is the shipped quorbelin.conf, then the user's own file, whose keys override it;
// the dictionary is the shipped map-data/, then the user's own map-data/ in the data folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/args.hpp"
#include "base/result.hpp"
#include "engine/data_map.hpp"

namespace quorbelin {

/// The user's own configuration file: quorbelin/quorbelin.conf in the configuration folder;
/// none when that folder is unknown.
std::optional<std::filesystem::path> user_config_file();

/// Reads a configuration file as the program does: none when it does not exist; refused when
/// another user could have written it or a folder on the way to it.
Result<std::optional<std::string>> read_config_file(const std::filesystem::path& path);

/// The dictionary folders of this start: map-data/ of the runtime folder, and map-data/ of the
/// user's data folder when it is there. A development start's data folder is the working
/// folder, whose map-data/ is the runtime one: it is read once.
std::vector<DataMapFolder> dictionary_folders(const Args& args);

/// Sets the runtime folder and the configuration files for this start; a configuration file
/// that other users could change is refused. Prints a debug line naming a runtime folder that
/// is missing: the start then finds none of its files and fails.
void use_runtime_files(const Args& args);

}  // namespace quorbelin
