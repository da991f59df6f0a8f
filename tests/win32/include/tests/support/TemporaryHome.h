#pragma once
// The Windows form of tests/support/TemporaryHome.h: an empty registry for one test. The real
// registry cannot follow an environment as the text store does, and the process-wide keys were
// opened at start, so the program's own sandbox (its IsolatedHome) is emptied of values before
// and after the test instead of being swapped for another; its keys stay open. The system
// directory is the platform's own, so the population file in it goes too.

#include "platform/system/FileOperations.h"
#include "platform/system/System.h"
#include "platform/win32/WideText.h"
#include "tests/support/RegistrySandbox.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace quorvane {

class TemporaryHome {
public:
    TemporaryHome() {
        clear();
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        char name[64];
        std::snprintf(name, sizeof name, "quorvane-home-%lu-%lu", GetCurrentProcessId(),
                      GetTickCount());
        const std::filesystem::path root = base / name;
        root_ = platform::win32::utf8Text(root.wstring());
        std::filesystem::create_directories(root, error);
    }
    ~TemporaryHome() {
        clear();
        std::error_code ignored;
        std::filesystem::remove_all(platform::win32::wideText(root_), ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    [[nodiscard]] const std::string& root() const { return root_; }

private:
    static void clear() {
        if (RegistrySandbox* sandbox = RegistrySandbox::current()) {
            sandbox->clearValues();
        }
        const std::string population = platform::system::populationFilePath();
        if (!population.empty()) {
            platform::system::deleteFile(population);
        }
    }

    std::string root_;
};

// Paths are UTF-8, as everywhere in the program.
inline std::string readWholeFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* in = platform::win32::openFile(path, L"rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
            bytes.append(buffer, got);
        }
        std::fclose(in);
    }
    return bytes;
}

inline void writeWholeFile(const std::string& path, const std::string& bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(
        std::filesystem::path(platform::win32::wideText(path)).parent_path(), ignored);
    if (std::FILE* out = platform::win32::openFile(path, L"wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
}

} // namespace quorvane
