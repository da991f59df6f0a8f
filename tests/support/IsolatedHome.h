#pragma once
// For a test program that links the saver's process-wide registry keys: define the one object
// in one of its files, at the earliest priority a program may ask for,
//
//   __attribute__((init_priority(101))) IsolatedHome isolatedHome;
//
// Built before any ordinary static initialiser runs (so before the keys are opened), it points
// XDG_CONFIG_HOME, XDG_CONFIG_DIRS and XDG_DATA_HOME into a fresh temporary folder, so neither the
// tests nor the listing of them at build time touch the real home; the folder is removed at exit.
// Forked children leave with _exit and so leave it alone.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quorvane {

class IsolatedHome {
public:
    IsolatedHome() {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        std::string pattern =
            (error ? std::string("/tmp") : base.string()) + "/quorvane-tests-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            return;
        }
        root_ = name.data();
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root_ + "/etc-xdg").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    }
    ~IsolatedHome() {
        if (!root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }
    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;

    // Empty when no folder could be made (the environment is then left as it was).
    [[nodiscard]] const std::string& root() const { return root_; }

private:
    std::string root_;
};

extern IsolatedHome isolatedHome;

} // namespace quorvane
