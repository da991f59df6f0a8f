#pragma once
// A fresh folder for one test, with XDG_CONFIG_HOME, XDG_CONFIG_DIRS and XDG_DATA_HOME pointed
// into it; the old environment comes back and the folder goes when the object does.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace quorvane {

class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class TemporaryHome {
public:
    TemporaryHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        root_ = mkdtemp(name.data()) != nullptr ? name.data() : "";
        config_.emplace("XDG_CONFIG_HOME", (root_ + "/config").c_str());
        // Two system folders of our own: the machine's /etc/xdg stays out of every lookup.
        configDirs_.emplace("XDG_CONFIG_DIRS",
                            (root_ + "/etc-xdg:" + root_ + "/etc-xdg-vendor").c_str());
        data_.emplace("XDG_DATA_HOME", (root_ + "/data").c_str());
    }
    ~TemporaryHome() {
        config_.reset();
        configDirs_.reset();
        data_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    [[nodiscard]] const std::string& root() const { return root_; }
    [[nodiscard]] std::string userFile() const { return root_ + "/config/quorvane/user.reg"; }
    // The system machine store, the one a write tries first.
    [[nodiscard]] std::string machineFile() const {
        return root_ + "/etc-xdg/quorvane/machine.reg";
    }
    // The machine store of the second system folder, read after the first.
    [[nodiscard]] std::string vendorMachineFile() const {
        return root_ + "/etc-xdg-vendor/quorvane/machine.reg";
    }
    // The per-user machine store, read before the system ones.
    [[nodiscard]] std::string userMachineFile() const {
        return root_ + "/config/quorvane/machine.reg";
    }

private:
    std::string root_;
    std::optional<ScopedVariable> config_;
    std::optional<ScopedVariable> configDirs_;
    std::optional<ScopedVariable> data_;
};

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeWholeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace quorvane
