#pragma once
// File modes do not bind root, so a test of what a normal user may not read or write would pass
// for the wrong reason there. Such a test starts with RUN_AS_NORMAL_USER(): as root, it runs this
// same test program again as the account "quortest" (created when missing), with only this test
// selected, and takes that run's result; as any other user the body runs where it is.
//
// The normal user may not reach the checkout or its build folder at all (a clone inside a
// `mktemp -d` folder, mode 700): what that user runs is copied first into a fresh folder under
// /tmp that it can enter, removed afterwards. Only where no such run can be set up at all (no
// useradd, no runuser, no folder the user can reach) is the test skipped, and the skip says
// plainly that the permission case went untested.

#include "tests/support/TemporaryHome.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane {

// The normal user's account, made when missing (several test programs may ask at once); false
// with the reason where it cannot be.
inline bool makeNormalUser(std::string& note) {
    const char* create = "flock /tmp/quortest.lock sh -c 'id -u quortest >/dev/null 2>&1 || "
                         "useradd -M -d /nonexistent -s /bin/sh quortest' >/dev/null 2>&1";
    if (geteuid() != 0 || std::system(create) != 0) {
        note = "the normal user quortest cannot be made here (it needs root and useradd)";
        return false;
    }
    return true;
}

// What a skip says when the normal user's run cannot be set up.
inline std::string untested(const std::string& why) {
    return "NOT TESTED as a normal user: " + why;
}

// A fresh folder under /tmp that the normal user may enter and read (not write: what a test
// makes for that user lives in the user's own temporary folders); it goes with the object.
class ReachableFolder {
public:
    ReachableFolder() {
        char pattern[] = "/tmp/quorvane-normal-user-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            path_ = pattern;
            if (chmod(path_.c_str(), 0755) != 0) {
                remove();
            }
        }
    }
    ~ReachableFolder() { remove(); }
    ReachableFolder(const ReachableFolder&) = delete;
    ReachableFolder& operator=(const ReachableFolder&) = delete;

    // Empty when no folder could be made.
    [[nodiscard]] const std::string& path() const { return path_; }

    // Copies a program in under its own name, runnable by everyone; its new path, or empty.
    [[nodiscard]] std::string copyProgram(const std::string& program) const {
        return copyFile(program, 0755);
    }

    // LSAN_OPTIONS with its suppressions file (a sanitized build's, in the checkout) copied in.
    [[nodiscard]] std::string leakOptions() const {
        const char* set = std::getenv("LSAN_OPTIONS");
        std::string options = set != nullptr ? set : "";
        const std::string key = "suppressions=";
        const size_t at = options.find(key);
        if (at != std::string::npos) {
            const size_t from = at + key.size();
            const size_t end = std::min(options.find(':', from), options.size());
            const std::string copy = copyFile(options.substr(from, end - from), 0644);
            options.replace(from, end - from, copy);
        }
        return options;
    }

private:
    [[nodiscard]] std::string copyFile(const std::string& file, mode_t mode) const {
        std::error_code failed;
        const std::filesystem::path real = std::filesystem::canonical(file, failed);
        const std::string copy = path_ + "/" + real.filename().string();
        if (!failed) {
            std::filesystem::copy_file(real, copy, failed);
        }
        return !failed && chmod(copy.c_str(), mode) == 0 ? copy : std::string();
    }

    void remove() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
            path_.clear();
        }
    }

    std::string path_;
};

// The folder of the build's programs (Quor31): the build folder, or, in a run as the normal
// user, the reachable folder that run was given copies in.
inline std::string builtProgramsFolder() {
    const char* copies = std::getenv("QUOR_TEST_PROGRAMS");
    return copies != nullptr && *copies != '\0' ? std::string(copies)
                                                : std::string(QUOR_BINARY_DIR);
}

enum class NormalUserRun { Here, Passed, Failed, Unavailable };

inline NormalUserRun runAsNormalUser(std::string& note) {
    if (geteuid() != 0) {
        return NormalUserRun::Here;
    }
    if (!makeNormalUser(note)) {
        note = untested(note);
        return NormalUserRun::Unavailable;
    }
    const ReachableFolder folder;
    if (folder.path().empty()) {
        note = untested("no folder under /tmp could be made for the normal user's copies");
        return NormalUserRun::Unavailable;
    }
    const std::string self = folder.copyProgram("/proc/self/exe");
    const std::string built = std::string(QUOR_BINARY_DIR) + "/Quor31";
    if (self.empty() || (std::filesystem::exists(built) && folder.copyProgram(built).empty())) {
        note = untested("the test programs could not be copied into " + folder.path());
        return NormalUserRun::Unavailable;
    }
    if (std::system(("runuser -u quortest -- test -x '" + self + "'").c_str()) != 0) {
        note = untested("quortest cannot run " + self + " (is /tmp closed to it, or noexec?)");
        return NormalUserRun::Unavailable;
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    const std::string output = folder.path() + "/output.txt";
    // The user's run starts in the folder, not in a build folder it may not enter.
    const std::string command = "cd '" + folder.path() +
                                "' && runuser -u quortest -- env TMPDIR=/tmp QUOR_TEST_PROGRAMS='" +
                                folder.path() + "' LSAN_OPTIONS='" + folder.leakOptions() + "' '" +
                                self + "' --gtest_filter='" + filter + "' > '" + output + "' 2>&1";
    const int status = std::system(command.c_str());
    note = readWholeFile(output);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return NormalUserRun::Failed;
    }
    if (note.find("[  SKIPPED ]") != std::string::npos) {
        note = untested("the normal user's run skipped the test:\n" + note);
        return NormalUserRun::Unavailable;
    }
    return note.find("[  PASSED  ] 1 test") != std::string::npos ? NormalUserRun::Passed
                                                                 : NormalUserRun::Failed;
}

#define RUN_AS_NORMAL_USER()                                                                       \
    do {                                                                                           \
        std::string normalUserNote;                                                                \
        switch (runAsNormalUser(normalUserNote)) {                                                 \
        case NormalUserRun::Here:                                                                  \
            break;                                                                                 \
        case NormalUserRun::Passed:                                                                \
            return;                                                                                \
        case NormalUserRun::Failed:                                                                \
            FAIL() << "as the normal user quortest:\n" << normalUserNote;                          \
        case NormalUserRun::Unavailable:                                                           \
            GTEST_SKIP() << normalUserNote;                                                        \
        }                                                                                          \
    } while (false)

} // namespace quorvane
