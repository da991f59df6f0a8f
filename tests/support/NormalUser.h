#pragma once
// File modes do not bind root, so a test of what a normal user may not read or write would pass
// for the wrong reason there. Such a test starts with RUN_AS_NORMAL_USER(): as root, it runs this
// same test program again as the account "quortest" (created when missing), with only this test
// selected, and takes that run's result; as any other user the body runs where it is. Where
// neither is possible (no useradd, no runuser) the test is skipped and says why.

#include "tests/support/TemporaryHome.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane {

enum class NormalUserRun { Here, Passed, Failed, Unavailable };

inline NormalUserRun runAsNormalUser(std::string& note) {
    if (geteuid() != 0) {
        return NormalUserRun::Here;
    }
    const char* create = "flock /tmp/quortest.lock sh -c 'id -u quortest >/dev/null 2>&1 || "
                         "useradd -M -d /nonexistent -s /bin/sh quortest' >/dev/null 2>&1";
    if (std::system(create) != 0) {
        note = "the normal user quortest cannot be made here";
        return NormalUserRun::Unavailable;
    }
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        note = "this test program cannot find itself";
        return NormalUserRun::Unavailable;
    }
    const std::string program(self, static_cast<size_t>(length));
    if (std::system(("runuser -u quortest -- test -x '" + program + "'").c_str()) != 0) {
        note = "quortest cannot run " + program;
        return NormalUserRun::Unavailable;
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    char outputName[] = "/tmp/quorvane-normal-user-XXXXXX";
    const int output = mkstemp(outputName);
    if (output < 0) {
        note = "no file for the normal user's output";
        return NormalUserRun::Unavailable;
    }
    close(output);
    const std::string command = "runuser -u quortest -- env TMPDIR=/tmp '" + program +
                                "' --gtest_filter='" + filter + "' > '" + outputName + "' 2>&1";
    const int status = std::system(command.c_str());
    note = readWholeFile(outputName);
    unlink(outputName);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return NormalUserRun::Failed;
    }
    if (note.find("[  SKIPPED ]") != std::string::npos) {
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
