#include "platform/system/FileOperations.h"

#include "platform/system/ShellLink.h"
#include "tests/support/TemporaryHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quorvane {

using namespace platform::system;
namespace fs = std::filesystem;

namespace {

size_t entriesIn(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

} // namespace

TEST(FileOperations, CopyReplacesTheTargetWholeAndKeepsThePermissions) {
    TemporaryHome home;
    std::string source = home.root() + "/source program";
    std::string target = home.root() + "/target/copy";
    fs::create_directories(home.root() + "/target");
    std::string big(200 * 1024 + 7, 'q'); // more than one copy block
    writeWholeFile(source, big);
    fs::permissions(source, fs::perms(0750));
    writeWholeFile(target, "old");

    ASSERT_TRUE(copyFile(source, target));
    EXPECT_EQ(readWholeFile(target), big);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));
    EXPECT_EQ(readWholeFile(source), big) << "a copy leaves the source";
    EXPECT_EQ(entriesIn(home.root() + "/target"), 1u) << "no temporary file is left";
    EXPECT_TRUE(isSameFile(target, home.root() + "/target/../target/copy"));
    EXPECT_FALSE(isSameFile(source, target));

    // Failures leave the target as it was and nothing beside it.
    EXPECT_FALSE(copyFile(home.root() + "/missing", target));
    EXPECT_FALSE(copyFile(home.root() + "/target", target + "2")) << "a folder is not copied";
    EXPECT_FALSE(copyFile(source, home.root() + "/no such folder/copy"));
    EXPECT_EQ(readWholeFile(target), big);
    EXPECT_EQ(entriesIn(home.root() + "/target"), 1u);

    // Written over, a file keeps its own mode; a new file takes the one given.
    EXPECT_TRUE(writeFileReplacing(target, "new", 0600));
    EXPECT_EQ(readWholeFile(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));
    EXPECT_TRUE(writeFileReplacing(target + "2", "new", 0600));
    EXPECT_EQ(fs::status(target + "2").permissions(), fs::perms(0600));
    EXPECT_TRUE(deleteFile(target + "2"));
    EXPECT_TRUE(deleteFile(target));
    EXPECT_FALSE(deleteFile(target)) << "already gone";
    EXPECT_TRUE(removeDirectory(home.root() + "/target"));
    EXPECT_FALSE(canOpenForReading(target));
}

TEST(ShellLinks, FieldsThatCannotBeWrittenIntoAnEntryRefuseTheLink) {
    ShellLink link;
    link.name = "Quorvane";
    link.target = "/opt/q/Quor31";
    ASSERT_TRUE(desktopEntryText(link));
    EXPECT_EQ(desktopFileId("Quorvane 3.1/Quorvane.desktop"), "Quorvane 3.1-Quorvane.desktop");

    for (const char* target : {"/opt/q\n[Desktop Entry]/Quor31", "/opt/q\t/Quor31",
                               "/opt/\xff/Quor31", "/opt/\xc3/Quor31", "/opt/\xc0\xaf/Quor31",
                               "/opt/\xc2\x85/Quor31", "relative/Quor31", ""}) {
        link.target = target;
        EXPECT_FALSE(desktopEntryText(link)) << target;
    }
    link.target = "/opt/caf\xc3\xa9 \xf0\x9f\x90\x9f/Quor31";
    EXPECT_TRUE(desktopEntryText(link)) << "UTF-8 is fine";
    link.categories = "Science;\nExec=x";
    EXPECT_FALSE(desktopEntryText(link));
}

// A file kept aside is the file itself under a second name: made once, never over another.
TEST(FileOperations, KeepingAsideNamesTheFileOnceAndNeverReplacesAKeptOne) {
    TemporaryHome home;
    const std::string file = home.root() + "/world.dat";
    const std::string aside = file + ".bad";
    writeWholeFile(file, "damaged");
    EXPECT_EQ(keepAside(file, aside), KeptAside::Kept);
    EXPECT_TRUE(isSameFile(file, aside));
    writeWholeFile(file + ".new", "a good save");
    fs::rename(file + ".new", file);
    EXPECT_EQ(keepAside(file, aside), KeptAside::AlreadyThere);
    EXPECT_EQ(readWholeFile(aside), "damaged");
    std::string reason;
    EXPECT_EQ(keepAside(home.root() + "/missing", home.root() + "/missing.bad", &reason),
              KeptAside::Failed);
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_EQ(entriesIn(home.root()), 2u);
}

TEST(FileOperations, AReplacementThatCannotBeMadeSaysWhyAndTouchesNothing) {
    TemporaryHome home;
    const std::string folder = home.root() + "/files";
    fs::create_directories(folder + "/a folder");
    ASSERT_EQ(mkfifo((folder + "/a fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {home.root() + "/no such folder/file", "No such file or directory"},
        {folder + "/a folder", "not a regular file"},
        {folder + "/a fifo", "not a regular file"},
        {folder + "/" + std::string(300, 'n'), "File name too long"},
        {folder + "/", "Is a directory"},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_FALSE(writeFileReplacing(c.path, "bytes", 0644, &reason)) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
    }
    EXPECT_TRUE(fs::is_fifo(folder + "/a fifo"));
    EXPECT_EQ(entriesIn(folder), 2u) << "no temporary file is left";
    // The longest name a folder takes still has room for its temporary file.
    EXPECT_TRUE(writeFileReplacing(folder + "/" + std::string(255, 'l'), "bytes", 0644));
}

TEST(FileOperations, OnlyARegularFileIsOpenedForReadingAndNothingBlocks) {
    TemporaryHome home;
    const std::string fifo = home.root() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    writeWholeFile(home.root() + "/file", "bytes");
    struct Case {
        std::string path;
        OpenStatus status;
    };
    const Case cases[] = {
        {home.root() + "/file", OpenStatus::Opened},
        {home.root() + "/missing", OpenStatus::Missing},
        {fifo, OpenStatus::Refused},
        {home.root(), OpenStatus::Refused},
        {"/dev/zero", OpenStatus::Refused},
    };
    for (const Case& c : cases) {
        OpenStatus status = OpenStatus::Missing;
        std::string reason;
        std::FILE* file = openRegularFile(c.path, status, reason);
        EXPECT_EQ(status, c.status) << c.path << ": " << reason;
        EXPECT_EQ(file != nullptr, c.status == OpenStatus::Opened) << c.path;
        if (file != nullptr) {
            char bytes[8] = {};
            EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 5u);
            std::fclose(file);
        }
    }
}

} // namespace quorvane
