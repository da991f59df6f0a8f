#pragma once
// The Windows form of tests/support/TemporaryHome.h: an empty registry for one test, the one of
// the program coming back afterwards. The keys the program opened at start keep their handles
// into the program's registry; keys opened during the test see the fresh one.

#include "tests/support/RegistrySandbox.h"

#include <fstream>
#include <iterator>
#include <string>

using TemporaryHome = RegistrySandbox;

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeWholeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
