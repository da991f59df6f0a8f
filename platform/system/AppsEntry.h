#pragma once
// The entry of an installed program in the system's list of programs (Settings > Apps, and
// Programs and Features, on Windows: the Uninstall key), from which the user removes it again:
// the list runs the program that made the entry (the installer), without arguments. Platforms
// without such a list keep nothing and report success.

#include <string>

namespace quorvane {

namespace platform::system {

struct AppsEntry {
    std::string name; // as the list shows it
    std::string version;
    std::string publisher;
    std::string folder; // where the program is installed
    std::string icon;   // a program whose first icon the list shows
};

// For every user of the computer (an administrator's installation), or for this user only.
enum class AppsScope { Machine, User };

// Records the entry in the scope, replacing one there; false when it could not be written.
[[nodiscard]] bool registerAppsEntry(const AppsEntry& entry, AppsScope scope);
// Removes the entry from both scopes; false when an entry is there and could not be removed.
[[nodiscard]] bool removeAppsEntry();

} // namespace platform::system

} // namespace quorvane
