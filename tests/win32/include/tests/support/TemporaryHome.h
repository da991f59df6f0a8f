#pragma once
// The Windows form of tests/support/TemporaryHome.h: an empty registry for one test. The real
// registry cannot follow an environment as the text store does, and the process-wide keys were
// opened at start, so the program's own sandbox (its IsolatedHome) is emptied of values before
// and after the test instead of being swapped for another; its keys stay open. The system
// directory is the platform's own, so the population file in it goes too.

#include "platform/system/System.h"
#include "tests/support/RegistrySandbox.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

class TemporaryHome {
public:
    TemporaryHome() {
        clear();
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        char name[64];
        std::snprintf(name, sizeof name, "quorvane-home-%lu-%lu", GetCurrentProcessId(),
                      GetTickCount());
        root_ = (base / name).string();
        std::filesystem::create_directories(root_, error);
    }
    ~TemporaryHome() {
        clear();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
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
            DeleteFileA(population.c_str());
        }
    }

    std::string root_;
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
