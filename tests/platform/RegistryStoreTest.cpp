#include "platform/registry/RegistryStore.h"

#include "tests/support/NormalUser.h"
#include "tests/support/TemporaryHome.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorvane {

using namespace platform::registry;
using namespace std::string_literals;

namespace {

constexpr const char* saverPath = "Software\\Quorvane\\Saver\\3.1";

struct KeyCloser {
    void operator()(KeyHandle* key) const { closeKey(key); }
};
using Key = std::unique_ptr<KeyHandle, KeyCloser>;

Key open(Root root, std::string_view path) {
    return Key(openKey(root, path));
}

// Runs body in a child process and returns its id; the child ends with body's result.
template <typename Body>
pid_t inChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        _exit(body() ? 0 : 1);
    }
    return pid;
}

int exitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RegistryStore : public ::testing::Test {
protected:
    TemporaryHome home;
};

} // namespace

// Opening a key only reads: a key that no file holds yet is made with its first value, so a
// program that only looks (the settings dialog opened and cancelled, as root too) leaves no file
// and no lock behind.
TEST_F(RegistryStore, OpeningAKeyWritesNothingAndValuesPersist) {
    EXPECT_EQ(storeFilePath(Root::CurrentUser), home.userFile());
    EXPECT_EQ(storeFilePath(Root::LocalMachine), home.machineFile());
    Key key = open(Root::CurrentUser, saverPath);
    ASSERT_TRUE(key);
    Key look = open(Root::LocalMachine, "Software\\Quorvane\\3.1");
    ASSERT_TRUE(look);
    EXPECT_FALSE(queryValue(*look, "directory"));
    EXPECT_FALSE(queryValue(*key, "chance"));
    for (const std::string& folder : {home.root() + "/config", home.root() + "/etc-xdg"}) {
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder << " was made by reading";
    }
    look.reset();

    EXPECT_TRUE(setValue(*key, "chance", Value::ofDword(12)));
    EXPECT_TRUE(setValue(*key, "LeftHost", Value::ofText("peer.example")));
    EXPECT_TRUE(setValue(*key, "chance", Value::ofDword(24)));
    EXPECT_EQ(queryValue(*key, "chance"), Value::ofDword(24));
    EXPECT_EQ(queryValue(*key, "LeftHost"), Value::ofText("peer.example"));

    // A second handle, as another process would have, sees the same values, and what is
    // changed behind a handle's back is seen at its next read.
    Key other = open(Root::CurrentUser, "software\\quorvane\\saver\\3.1");
    ASSERT_TRUE(other);
    EXPECT_EQ(queryValue(*other, "CHANCE"), Value::ofDword(24));
    writeWholeFile(home.userFile(),
                   "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n"
                   "\"chance\"=dword:00000003\n");
    EXPECT_EQ(queryValue(*key, "chance"), Value::ofDword(3));
    EXPECT_FALSE(queryValue(*key, "LeftHost"));

    // The machine root is a file of its own.
    Key install = open(Root::LocalMachine, "Software\\Quorvane\\3.1");
    ASSERT_TRUE(install);
    EXPECT_TRUE(setValue(*install, "dialup", Value::ofText("1")));
    EXPECT_EQ(queryValue(*install, "dialup"), Value::ofText("1"));
    EXPECT_EQ(readWholeFile(home.machineFile()),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\3.1]\n\"dialup\"=\"1\"\n\n");
    EXPECT_FALSE(setValue(*install, std::string_view("bad\0name", 8), Value::ofText("x")));
    EXPECT_FALSE(setValue(*install, "dialup", Value::ofText(std::string_view("1\0", 2))));
}

TEST_F(RegistryStore, PathsThatAreNoKeyNamesDoNotOpen) {
    for (const char* path : {"", "\\Software", "Software\\", "Soft\\\\ware", "a]b", "a\nb"}) {
        EXPECT_FALSE(open(Root::CurrentUser, path)) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(home.userFile()));
}

TEST_F(RegistryStore, ADamagedFileIsReadAsFarAsItGoesAndKeptByWrites) {
    const std::string damaged = std::string("garbage before any key\n"
                                            "[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n"
                                            "\"chance\"=dword:0000000c\n"
                                            "\"population\"=dword:zz\n"
                                            "\"blob\"=hex:00,01\n") +
                                "\x01\x02\xff\0binary\n"s + "\"LeftHost\"=\"" +
                                std::string(100000, 'h') +
                                "\"\n"
                                "[HKEY_CURRENT_USER\\Software\\Quorvane\\Window\\3.1\n"
                                "\"name\"=\"hidden\"\n"
                                "[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n"
                                "\"sound\"=dword:00000000\n"
                                "\"green\"=\"trunc";
    writeWholeFile(home.userFile(), damaged);
    Key key = open(Root::CurrentUser, saverPath);
    ASSERT_TRUE(key);
    EXPECT_EQ(queryValue(*key, "chance"), Value::ofDword(12));
    EXPECT_EQ(queryValue(*key, "sound"), Value::ofDword(0));
    EXPECT_EQ(queryValue(*key, "LeftHost"), Value::ofText(std::string(100000, 'h')));
    for (const char* missing : {"population", "blob", "green"}) {
        EXPECT_FALSE(queryValue(*key, missing)) << missing;
    }

    ASSERT_TRUE(setValue(*key, "population", Value::ofDword(40)));
    EXPECT_EQ(queryValue(*key, "population"), Value::ofDword(40));
    EXPECT_EQ(queryValue(*key, "chance"), Value::ofDword(12));
    EXPECT_EQ(queryValue(*key, "sound"), Value::ofDword(0));
    std::string written = readWholeFile(home.userFile());
    for (std::string kept : {std::string("garbage before any key\n"),
                             std::string("\"blob\"=hex:00,01\n"), "\x01\x02\xff\0binary\n"s,
                             std::string("[HKEY_CURRENT_USER\\Software\\Quorvane\\Window\\3.1\n"
                                         "\"name\"=\"hidden\"\n"),
                             std::string("\"green\"=\"trunc\n")}) {
        EXPECT_NE(written.find(kept), std::string::npos) << kept;
    }
    EXPECT_EQ(written.find("dword:zz"), std::string::npos) << "the written value replaced it";
}

TEST_F(RegistryStore, AFileTooLargeIsReadInPartAndNeverRewritten) {
    std::string huge = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n"
                       "\"chance\"=dword:0000000c\n";
    huge += "\"filler\"=\"" + std::string(maxStoreBytes, 'f') + "\"\n\"late\"=dword:00000001\n";
    writeWholeFile(home.userFile(), huge);
    Key key = open(Root::CurrentUser, saverPath);
    ASSERT_TRUE(key) << "the key is in the part that is read";
    EXPECT_EQ(queryValue(*key, "chance"), Value::ofDword(12));
    EXPECT_FALSE(queryValue(*key, "late"));
    EXPECT_FALSE(setValue(*key, "chance", Value::ofDword(1)));
    EXPECT_EQ(readWholeFile(home.userFile()), huge);
    EXPECT_FALSE(open(Root::CurrentUser, "Software\\Other")) << "creating a key is a write";
}

TEST_F(RegistryStore, TwoProcessesWritingAtOnceLoseNoValue) {
    constexpr int valuesEach = 200;
    ASSERT_TRUE(open(Root::CurrentUser, saverPath));
    auto writer = [](const char* prefix) {
        return [prefix] {
            Key key = open(Root::CurrentUser, saverPath);
            bool ok = key != nullptr;
            for (int i = 0; ok && i < valuesEach; ++i) {
                ok = setValue(*key, prefix + std::to_string(i), Value::ofDword(uint32_t(i)));
            }
            return ok;
        };
    };
    pid_t first = inChild(writer("first"));
    pid_t second = inChild(writer("second"));
    EXPECT_EQ(exitCodeOf(first), 0);
    EXPECT_EQ(exitCodeOf(second), 0);

    Key key = open(Root::CurrentUser, saverPath);
    ASSERT_TRUE(key);
    int present = 0;
    for (const char* prefix : {"first", "second"}) {
        for (int i = 0; i < valuesEach; ++i) {
            present += queryValue(*key, prefix + std::to_string(i)) == Value::ofDword(uint32_t(i));
        }
    }
    EXPECT_EQ(present, 2 * valuesEach);
}

// Many writers at once (one hack per monitor, the settings dialog, a preview): each waits its
// turn while the others get theirs, so none of their writes is lost or refused.
TEST_F(RegistryStore, EightWritersAtOnceLoseNoValue) {
    constexpr int writers = 8;
    constexpr int valuesEach = 500;
    pid_t children[writers];
    for (int w = 0; w < writers; ++w) {
        children[w] = inChild([w] {
            Key key = open(Root::CurrentUser, saverPath);
            bool ok = key != nullptr;
            for (int i = 0; ok && i < valuesEach; ++i) {
                ok = setValue(*key, "w" + std::to_string(w) + "v" + std::to_string(i),
                              Value::ofDword(uint32_t(i)));
            }
            return ok;
        });
    }
    int refused = 0;
    for (pid_t child : children) {
        refused += exitCodeOf(child) == 0 ? 0 : 1;
    }
    EXPECT_EQ(refused, 0) << "writers whose write was refused";
    Key key = open(Root::CurrentUser, saverPath);
    ASSERT_TRUE(key);
    int present = 0;
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < valuesEach; ++i) {
            present += queryValue(*key, "w" + std::to_string(w) + "v" + std::to_string(i)) ==
                       Value::ofDword(uint32_t(i));
        }
    }
    EXPECT_EQ(present, writers * valuesEach);
}

// Root with a user's home (sudo keeps HOME) writes the user's store: the file, its lock and the
// folders made for them stay the user's, so the user can still read and change their settings.
TEST_F(RegistryStore, RootWritingAUsersStoreLeavesItTheirs) {
    if (std::string why; !makeNormalUser(why)) {
        GTEST_SKIP() << untested(why);
    }
    std::filesystem::create_directories(home.root() + "/config");
    ASSERT_EQ(std::system(("chown -R quortest: '" + home.root() + "/config'").c_str()), 0);
    struct stat user {};
    ASSERT_EQ(stat((home.root() + "/config").c_str(), &user), 0);
    Key key = open(Root::CurrentUser, saverPath);
    ASSERT_TRUE(key);
    ASSERT_TRUE(setValue(*key, "chance", Value::ofDword(8))); // makes the folder and the file
    ASSERT_EQ(chmod(home.userFile().c_str(), 0600), 0);
    ASSERT_TRUE(setValue(*key, "chance", Value::ofDword(24))); // replaces the user's file
    for (const std::string& made :
         {home.root() + "/config/quorvane", home.userFile(), home.userFile() + ".lock"}) {
        struct stat status {};
        ASSERT_EQ(stat(made.c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_uid, user.st_uid) << made;
        EXPECT_EQ(status.st_gid, user.st_gid) << made;
    }
    struct stat file {};
    ASSERT_EQ(stat(home.userFile().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    ASSERT_EQ(chmod(home.root().c_str(), 0755), 0); // the user may reach their folder
    EXPECT_EQ(std::system(("runuser -u quortest -- sh -c 'test -r \"$0\" && test -w \"$0\" && "
                           "test -w \"$0.lock\"' '" +
                           home.userFile() + "'")
                              .c_str()),
              0)
        << "the user can no longer use their own store";
}

TEST_F(RegistryStore, AWriterKilledMidWayLeavesAWholeFile) {
    ASSERT_TRUE(open(Root::CurrentUser, saverPath));
    pid_t child = inChild([] {
        Key key = open(Root::CurrentUser, saverPath);
        for (uint32_t i = 0; key; ++i) {
            (void)setValue(*key, "v" + std::to_string(i), Value::ofDword(i));
        }
        return false;
    });
    // Killed once it has written a few values, while it goes on writing more.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readWholeFile(home.userFile()).find("\"v2\"") == std::string::npos &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, SIGKILL);
    EXPECT_EQ(exitCodeOf(child), -1);

    // Every value written so far is there and nothing else: v0 .. v(n-1).
    RegistryText text = parseRegistryText(readWholeFile(home.userFile()));
    ASSERT_EQ(text.keys.size(), 1u);
    const KeyBlock& block = text.keys[0];
    EXPECT_GT(block.lines.size(), 0u);
    for (size_t i = 0; i < block.lines.size(); ++i) {
        EXPECT_TRUE(block.lines[i].understood);
        EXPECT_EQ(block.lines[i].name, "v" + std::to_string(i));
    }
    // A temporary file left behind does not stop the next writer.
    Key key = open(Root::CurrentUser, saverPath);
    ASSERT_TRUE(key);
    EXPECT_TRUE(setValue(*key, "after", Value::ofDword(1)));
}

TEST_F(RegistryStore, TheMachineRootIsReadInTheXdgOrder) {
    const std::string header = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\3.1]\n";
    writeWholeFile(home.vendorMachineFile(),
                   header + "\"directory\"=\"/vendor\"\n\"dialup\"=\"0\"\n\"only\"=\"vendor\"\n");
    writeWholeFile(home.machineFile(), header + "\"directory\"=\"/system\"\n");
    writeWholeFile(home.userMachineFile(), header + "\"dialup\"=\"1\"\n");
    Key install = open(Root::LocalMachine, "Software\\Quorvane\\3.1");
    ASSERT_TRUE(install);
    EXPECT_EQ(queryValue(*install, "dialup"), Value::ofText("1")) << "the user's own first";
    EXPECT_EQ(queryValue(*install, "directory"), Value::ofText("/system"));
    EXPECT_EQ(queryValue(*install, "only"), Value::ofText("vendor")) << "every folder in order";
    EXPECT_FALSE(queryValue(*install, "missing"));

    // A write goes to the system store; a per-user value that would hide it follows it, one
    // that does not is left alone.
    const std::string vendorBefore = readWholeFile(home.vendorMachineFile());
    EXPECT_TRUE(setValue(*install, "dialup", Value::ofText("0")));
    EXPECT_TRUE(setValue(*install, "directory", Value::ofText("/new")));
    EXPECT_EQ(queryValue(*install, "dialup"), Value::ofText("0"));
    EXPECT_EQ(queryValue(*install, "directory"), Value::ofText("/new"));
    EXPECT_EQ(readWholeFile(home.machineFile()),
              header + "\"directory\"=\"/new\"\n\"dialup\"=\"0\"\n\n");
    EXPECT_EQ(readWholeFile(home.userMachineFile()), header + "\"dialup\"=\"0\"\n\n");
    EXPECT_EQ(readWholeFile(home.vendorMachineFile()), vendorBefore);

    // A key in a later folder only is found there and not created again.
    writeWholeFile(home.vendorMachineFile(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Vendor]\n");
    EXPECT_TRUE(open(Root::LocalMachine, "Vendor"));
    EXPECT_EQ(readWholeFile(home.machineFile()).find("Vendor"), std::string::npos);
}

TEST_F(RegistryStore, WhereTheSystemStoreCannotBeWrittenTheMachineRootIsTheUsers) {
    // The system folder cannot be made: its parent is a file (this holds even for root).
    writeWholeFile(home.root() + "/not-a-folder", "x");
    ScopedVariable dirs("XDG_CONFIG_DIRS", (home.root() + "/not-a-folder/xdg").c_str());
    Key install = open(Root::LocalMachine, "Software\\Quorvane\\3.1");
    ASSERT_TRUE(install) << "made in the per-user machine store";
    EXPECT_TRUE(setValue(*install, "directory", Value::ofText("/home/you/quorvane-3.14")));
    EXPECT_EQ(queryValue(*install, "directory"), Value::ofText("/home/you/quorvane-3.14"));
    EXPECT_EQ(readWholeFile(home.userMachineFile()),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\3.1]\n"
              "\"directory\"=\"/home/you/quorvane-3.14\"\n\n");
    EXPECT_FALSE(std::filesystem::exists(home.machineFile()));
    EXPECT_EQ(std::filesystem::status(home.root() + "/config/quorvane").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << "the user's folder stays private";
}

TEST_F(RegistryStore, AStoreThatCannotBeWrittenActsAsAKeyWithoutRights) {
    // Neither machine store can be made: their parents are a file (this holds even for root).
    writeWholeFile(home.root() + "/not-a-folder", "x");
    {
        ScopedVariable dirs("XDG_CONFIG_DIRS", (home.root() + "/not-a-folder/xdg").c_str());
        ScopedVariable config("XDG_CONFIG_HOME", (home.root() + "/not-a-folder/config").c_str());
        EXPECT_FALSE(open(Root::LocalMachine, "Software\\Quorvane\\3.1"));
    }
    // The store file is a directory, or a FIFO that must not hang a reader.
    std::filesystem::create_directories(home.userFile());
    EXPECT_FALSE(open(Root::CurrentUser, saverPath));
    std::filesystem::remove(home.userFile());
    ASSERT_EQ(mkfifo(home.userFile().c_str(), 0600), 0);
    EXPECT_FALSE(open(Root::CurrentUser, saverPath));
    std::filesystem::remove(home.userFile());
}

TEST_F(RegistryStore, AReadOnlyFileIsReadAndWritesGoToTheUsersStore) {
    RUN_AS_NORMAL_USER(); // file modes do not bind root
    const std::string contents = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\3.1]\n"
                                 "\"directory\"=\"/opt/quorvane\"\n";
    writeWholeFile(home.machineFile(), contents);
    chmod(home.machineFile().c_str(), 0444);
    Key install = open(Root::LocalMachine, "Software\\Quorvane\\3.1");
    ASSERT_TRUE(install);
    EXPECT_EQ(queryValue(*install, "directory"), Value::ofText("/opt/quorvane"));
    EXPECT_TRUE(setValue(*install, "dialup", Value::ofText("1")));
    EXPECT_EQ(queryValue(*install, "dialup"), Value::ofText("1"));
    EXPECT_TRUE(open(Root::LocalMachine, "Software\\Other"));
    EXPECT_EQ(readWholeFile(home.machineFile()), contents);
    EXPECT_NE(readWholeFile(home.userMachineFile()).find("\"dialup\"=\"1\""), std::string::npos);

    // A folder without write rights: nothing can be created in it.
    std::string folder = home.root() + "/config/quorvane";
    chmod(folder.c_str(), 0555);
    EXPECT_FALSE(open(Root::CurrentUser, saverPath));
    chmod(folder.c_str(), 0755);
}

TEST_F(RegistryStore, AStoreFileThatIsALinkStaysALink) {
    std::string real = home.root() + "/dotfiles/user.reg";
    writeWholeFile(real, "REGEDIT4\n\n");
    std::filesystem::create_directories(std::filesystem::path(home.userFile()).parent_path());
    std::filesystem::create_symlink(real, home.userFile());
    Key key = open(Root::CurrentUser, saverPath);
    ASSERT_TRUE(key);
    EXPECT_TRUE(setValue(*key, "chance", Value::ofDword(8)));
    EXPECT_TRUE(std::filesystem::is_symlink(home.userFile()));
    EXPECT_NE(readWholeFile(real).find("\"chance\"=dword:00000008"), std::string::npos);
}

// A lock another process holds for good costs one wait, then nothing until it has been quiet a
// while or the lock was taken again.
TEST(RegistryLockPatience, OneTimedOutWaitMakesTheNextWritesTryOnce) {
    using namespace std::chrono_literals;
    LockPatience patience;
    const auto start = std::chrono::steady_clock::time_point{} + 1000s;
    EXPECT_EQ(patience.allowedWait(start), lockWaitLimit);
    patience.timedOut(start + lockWaitLimit);
    for (auto later : {1ms, 5000ms, 29000ms}) {
        EXPECT_EQ(patience.allowedWait(start + lockWaitLimit + later), 0s) << later.count();
    }
    EXPECT_EQ(patience.allowedWait(start + lockWaitLimit + lockQuietPeriod), lockWaitLimit);
    patience.timedOut(start + 100s);
    patience.acquired();
    EXPECT_EQ(patience.allowedWait(start + 101s), lockWaitLimit);
}

TEST_F(RegistryStore, AHeldLockFailsTheWritesAndTheyWorkAgainWhenItIsFree) {
    Key first = open(Root::CurrentUser, saverPath);
    ASSERT_TRUE(first);
    ASSERT_TRUE(setValue(*first, "chance", Value::ofDword(12))); // the store and its lock
    // flock locks belong to an open file: a second open of the lock file competes as another
    // process would.
    const std::string lockPath = home.userFile() + ".lock";
    int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Key key = open(Root::CurrentUser, saverPath);
    ASSERT_TRUE(key);
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_FALSE(setValue(*key, "v" + std::to_string(i), Value::ofDword(i)));
    }
    ::close(held);
    EXPECT_TRUE(setValue(*key, "v0", Value::ofDword(7)));
    EXPECT_EQ(queryValue(*key, "v0"), Value::ofDword(7));
}

} // namespace quorvane
