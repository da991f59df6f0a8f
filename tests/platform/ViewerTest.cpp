// Opening a file with the desktop's viewer: xdg-open found along PATH gets the path as its one
// argument, and the call does not wait for it.
#include "platform/system/Viewer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

namespace quorvane {

namespace {

class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        if (const char* old = std::getenv("PATH")) {
            old_ = old;
        }
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Viewer, PassesThePathAsOneArgumentWithoutAShell) {
    char pattern[] = "/tmp/quorvane-viewer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string record = folder + "/record";
    // A stand-in viewer: records its arguments, then lingers, so a caller that waited would
    // be caught.
    {
        std::ofstream script(folder + "/xdg-open");
        script << "#!/bin/sh\nexec >/dev/null 2>&1\nPATH=/usr/bin:/bin\nprintf '%s|%s' \"$#\" "
                  "\"$1\" > '"
               << record << ".tmp'\nmv '" << record << ".tmp' '" << record << "'\nsleep 3\n";
    }
    std::filesystem::permissions(folder + "/xdg-open", std::filesystem::perms::owner_all);
    const std::string path = folder + "/my help; $(touch " + folder + "/owned) 'page'.html";
    auto started = std::chrono::steady_clock::now();
    {
        ScopedPath searchPath(folder);
        EXPECT_TRUE(platform::system::openWithViewer(path));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10))
        << "the caller does not wait for the viewer";
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(readFile(record), "1|" + path);
    EXPECT_FALSE(std::filesystem::exists(folder + "/owned")) << "no shell saw the path";
    std::filesystem::remove_all(folder);
}

// A viewer that has ended is waited for: it does not stay behind as our zombie.
TEST(Viewer, AViewerThatEndsLeavesNoZombie) {
    char pattern[] = "/tmp/quorvane-viewer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string record = folder + "/pid";
    {
        std::ofstream script(folder + "/xdg-open");
        script << "#!/bin/sh\necho $$ > '" << record << ".tmp'\nmv '" << record << ".tmp' '"
               << record << "'\n";
    }
    std::filesystem::permissions(folder + "/xdg-open", std::filesystem::perms::owner_all);
    {
        ScopedPath searchPath(folder + ":/usr/bin:/bin");
        ASSERT_TRUE(platform::system::openWithViewer(folder + "/page.html"));
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string text = readFile(record);
    const std::string pid = text.substr(0, text.find('\n'));
    ASSERT_FALSE(pid.empty()) << "the viewer did not run";
    // Until it is waited for, an ended child keeps its /proc entry (state Z).
    const std::string entry = "/proc/" + pid;
    for (int i = 0; i < 500 && std::filesystem::exists(entry); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(std::filesystem::exists(entry)) << readFile(entry + "/stat");
    std::filesystem::remove_all(folder);
}

TEST(Viewer, AViewerThatCannotBeStartedIsAFailure) {
    char pattern[] = "/tmp/quorvane-viewer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::ofstream(folder + "/xdg-open") << "#!/bin/sh\n"; // not executable
    for (const std::string& path : {std::string("/nonexistent-folder"), folder}) {
        ScopedPath searchPath(path);
        EXPECT_FALSE(platform::system::openWithViewer("/tmp/x.html")) << path;
    }
    std::filesystem::remove_all(folder);
}

TEST(Viewer, TheProgramDirectoryHoldsThisProgram) {
    std::string folder = platform::system::programDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(folder + "/tests_platform"));
}

} // namespace

} // namespace quorvane
