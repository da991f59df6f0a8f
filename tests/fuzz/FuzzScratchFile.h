#pragma once

// The file a fuzz target writes each input to before its program reads it back.

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

namespace quorvane {

// One file per process, so that parallel fuzzing jobs keep apart; removed when the process ends.
// name is the file's name without the process number, extension its ending (".biot").
inline const std::string& fuzzScratchFile(const std::string& name, const std::string& extension) {
    struct ScratchFile {
        explicit ScratchFile(std::string at) : path(std::move(at)) {}
        ~ScratchFile() { std::remove(path.c_str()); }
        const std::string path;
    };
    static const ScratchFile file((std::filesystem::temp_directory_path() /
                                   (name + "-" + std::to_string(getpid()) + extension))
                                      .string());
    return file.path;
}

} // namespace quorvane
