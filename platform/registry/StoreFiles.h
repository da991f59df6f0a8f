#pragma once
// Which files hold a root of the registry, and in which order they are read and written.
//
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/quorvane/user.reg    (default ~/.config)
//   HKEY_LOCAL_MACHINE  read:  $XDG_CONFIG_HOME/quorvane/machine.reg, the per-user machine store,
//                              then <each entry of $XDG_CONFIG_DIRS>/quorvane/machine.reg in
//                              order (default /etc/xdg)
//                       write: the system store under the first entry of $XDG_CONFIG_DIRS, and
//                              the per-user one where the system store cannot be written
//
// The machine root follows the XDG lookup order: a value in an earlier file hides the same value
// in a later one. An administrator's install records its values for every user of the computer;
// a user who cannot write there still gets an install of their own, and their own values win for
// them. Every lookup reads the environment again, so an open key follows the environment it is
// used in.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

namespace platform::registry {

enum class Root { CurrentUser, LocalMachine };

struct StoreFile {
    std::string path;
    uint32_t folderMode; // for the folder made when the file is first written
};

// The files to look a value up in, most important first. A file without a home folder to put it
// in is left out, so the list may be empty.
[[nodiscard]] std::vector<StoreFile> readOrder(Root root);
// The files to try a write in, until one takes it.
[[nodiscard]] std::vector<StoreFile> writeOrder(Root root);

} // namespace platform::registry

} // namespace quorvane
