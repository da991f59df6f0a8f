#pragma once
// Where the population file is kept on Windows: in the system directory, where the saver has
// always kept it, while this user may write there; otherwise (a normal user on the NT family
// may not) in a folder of the user's own, so that a save is not refused at every end of the
// saver and the evolved world lost. A file already in the system directory is copied into the
// user's folder once, when that folder is made, so that the world carries on there; a file
// erased from the user's folder is not brought back.

#include <string>

namespace quorvane {

namespace platform::system {

// The population file for a system directory and a folder of the user's own data, given
// whether the user may write in the system directory; empty when the system directory is.
[[nodiscard]] std::string populationFileIn(const std::string& systemDirectory,
                                           const std::string& userDataDirectory,
                                           bool systemWritable);
// The user's own folder for the population file: userDataDirectory + "\Quorvane"; empty when
// userDataDirectory is.
[[nodiscard]] std::string ownPopulationFolder(const std::string& userDataDirectory);

} // namespace platform::system

} // namespace quorvane
