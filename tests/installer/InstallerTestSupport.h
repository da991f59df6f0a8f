#pragma once
// Helpers of the installer tests: a stand-in for xdg-open that records how it was started, a
// reader of desktop entries that undoes their escapes and quoting the way a menu does, the
// desktop entry validator, and listings of folders.

#include "tests/support/TemporaryHome.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvane {

// An xdg-open first on PATH that writes its working directory and arguments to a file.
class FakeViewer {
public:
    struct Start {
        std::string directory;
        std::vector<std::string> arguments;
    };

    explicit FakeViewer(const std::string& folder) : record_(folder + "/viewer-started") {
        std::filesystem::create_directories(folder);
        std::string script = folder + "/xdg-open";
        writeWholeFile(script, "#!/bin/sh\n"
                               "{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                                   record_ + ".part' && mv '" + record_ + ".part' '" + record_ +
                                   "'\n");
        std::filesystem::permissions(script, std::filesystem::perms(0755));
        const char* path = std::getenv("PATH");
        path_.emplace("PATH", (folder + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str());
    }

    // The next start, waiting for it at most timeout; nothing when there was none.
    std::optional<Start>
    waitForStart(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (!std::filesystem::exists(record_)) {
            if (std::chrono::steady_clock::now() > end) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::istringstream lines(readWholeFile(record_));
        std::filesystem::remove(record_);
        Start start;
        std::getline(lines, start.directory);
        for (std::string line; std::getline(lines, line);) {
            start.arguments.push_back(line);
        }
        return start;
    }

private:
    std::string record_;
    std::optional<ScopedVariable> path_;
};

// The [Desktop Entry] group of a desktop entry file.
struct DesktopEntry {
    std::map<std::string, std::string> raw;

    // A string value with its escapes undone (\s \n \t \r \\).
    [[nodiscard]] std::string value(const std::string& key) const {
        auto found = raw.find(key);
        if (found == raw.end()) {
            return {};
        }
        std::string out;
        const std::string& text = found->second;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                char next = text[++i];
                out += next == 's'   ? ' '
                       : next == 'n' ? '\n'
                       : next == 't' ? '\t'
                       : next == 'r' ? '\r'
                                     : next;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // The Exec line as the program and its arguments, the quoting and "%%" undone.
    [[nodiscard]] std::vector<std::string> command() const {
        std::string line = value("Exec");
        std::vector<std::string> arguments;
        size_t i = 0;
        while (i < line.size()) {
            if (line[i] == ' ') {
                ++i;
                continue;
            }
            std::string argument;
            if (line[i] == '"') {
                for (++i; i < line.size() && line[i] != '"'; ++i) {
                    if (line[i] == '\\' && i + 1 < line.size() &&
                        std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos) {
                        ++i;
                    }
                    argument += line[i];
                }
                ++i;
            } else {
                while (i < line.size() && line[i] != ' ') {
                    argument += line[i++];
                }
            }
            for (size_t p = argument.find("%%"); p != std::string::npos;
                 p = argument.find("%%", p + 1)) {
                argument.erase(p, 1);
            }
            arguments.push_back(argument);
        }
        return arguments;
    }
};

inline DesktopEntry readDesktopEntry(const std::string& file) {
    DesktopEntry entry;
    std::istringstream lines(readWholeFile(file));
    bool inMainGroup = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
        } else if (size_t equals = line.find('='); inMainGroup && equals != std::string::npos) {
            entry.raw[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    EXPECT_FALSE(entry.raw.empty()) << "no desktop entry in " << file;
    return entry;
}

// Runs a program with its output captured; the exit code, or -1 when it could not run.
inline int runProgram(const std::vector<std::string>& arguments, std::string& output) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

inline bool haveDesktopFileValidate() {
    std::string ignored;
    return runProgram({"desktop-file-validate", "--help"}, ignored) == 0;
}

// Each file passes desktop-file-validate without errors or warnings (hints are advice).
inline void expectValidEntries(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        std::string output;
        EXPECT_EQ(runProgram({"desktop-file-validate", file}, output), 0) << output;
        EXPECT_EQ(output.find("error:"), std::string::npos) << output;
        EXPECT_EQ(output.find("warning:"), std::string::npos) << output;
    }
}

// Every path below root with the content of each file, sorted: equal listings, equal trees.
inline std::vector<std::string> treeListing(const std::string& root) {
    std::vector<std::string> listing;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = item.path().string().substr(root.size());
        listing.push_back(item.is_regular_file() ? name + " = " + readWholeFile(item.path())
                                                 : name + "/");
    }
    std::sort(listing.begin(), listing.end());
    return listing;
}

// Temporary files (".name.XXXXXX") left in a folder.
inline size_t leftoverTemporaryFiles(const std::string& folder) {
    size_t count = 0;
    if (std::filesystem::is_directory(folder)) {
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            count += item.path().filename().string().starts_with(".") ? 1 : 0;
        }
    }
    return count;
}

} // namespace quorvane
