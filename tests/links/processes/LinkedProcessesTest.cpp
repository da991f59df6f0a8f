// Two headless worlds in separate processes, linked over loopback: world A (600 high) connects
// its right side to world B (400 high), which listens. Biots walk through A's right gate into B
// and back; the test watches both through the status request any program may make, and then
// kills B. Each world reads its network settings from a store of its own.

#include "tests/support/StatusRequest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace quortest;

constexpr auto linkGuard = 60s;  // generous: on an idle machine biots cross within a second
constexpr auto closeGuard = 30s; // the killed world's end reaches A at once

// One Quor31 --headless process with a store of its own.
class WorldProcess {
public:
    WorldProcess(const std::string& name, const std::string& size,
                 const std::vector<std::pair<std::string, std::string>>& settings) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("quorvane-" + name + "-XXXXXX")).string();
        std::vector<char> folder(pattern.begin(), pattern.end());
        folder.push_back('\0');
        home_ = mkdtemp(folder.data()) != nullptr ? folder.data() : "";
        std::filesystem::create_directories(home_ + "/config/quorvane");
        std::ofstream store(home_ + "/config/quorvane/user.reg");
        store << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n";
        for (const auto& [value, data] : settings) {
            store << '"' << value << "\"=" << data << '\n';
        }
        store << "\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Window\\3.1]\n\"name\"=\"" << name
              << "\"\n";
        store.close();

        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
                entry.rfind("XDG_CONFIG_DIRS=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0) {
                environment.push_back(entry);
            }
        }
        environment.push_back("XDG_CONFIG_HOME=" + home_ + "/config");
        environment.push_back("XDG_CONFIG_DIRS=" + home_ + "/etc-xdg");
        environment.push_back("XDG_DATA_HOME=" + home_ + "/data");
        environment.push_back("SDL_AUDIODRIVER=dummy");
        const std::string program = std::string(QUOR_BINARY_DIR) + "/Quor31";
        std::vector<std::string> arguments = {program, "--headless",   "--new",      "--seed",
                                              "7",     "--frames",     "2000000000", "--size",
                                              size,    "--population", "120",        "--quiet"};
        std::vector<char*> argv;
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~WorldProcess() {
        kill();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    WorldProcess(const WorldProcess&) = delete;
    WorldProcess& operator=(const WorldProcess&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    std::string home_;
    pid_t pid_ = -1;
};

template <typename Condition>
bool waitFor(std::chrono::seconds guard, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + guard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(LinkedProcessesTest, BiotsCrossBetweenTwoWorldsAndTheLinkEndsWithTheOtherWorld) {
    const uint16_t portA = freePort();
    const uint16_t portB = freePort();
    ASSERT_NE(portA, portB);
    WorldProcess b("Borealis", "300x400",
                   {{"bNetwork", dword(1)},
                    {"bListen", dword(1)},
                    {"ListenPort", dword(portB)},
                    {"sound", dword(0)}});
    ASSERT_TRUE(b.started());
    // A listens too, only so that the test can ask it for its report.
    WorldProcess a("Aurora", "300x600",
                   {{"bNetwork", dword(1)},
                    {"bListen", dword(1)},
                    {"ListenPort", dword(portA)},
                    {"bRight", dword(1)},
                    {"RightHost", "\"127.0.0.1\""},
                    {"RightPort", dword(portB)},
                    {"sound", dword(0)}});
    ASSERT_TRUE(a.started());

    std::string reportA;
    std::string reportB;
    ASSERT_TRUE(waitFor(linkGuard,
                        [&] {
                            reportA = requestStatus(portA);
                            reportB = requestStatus(portB);
                            return reportValue(reportA, "SIDE_1_EXITED").value_or(0) >= 1 &&
                                   reportValue(reportB, "SIDE_0_ENTERED").value_or(0) >= 1;
                        }))
        << "A:" << reportA << "\nB:" << reportB;
    EXPECT_NE(reportA.find("\nSIDE_1_HOST=127.0.0.1\nSIDE_1_ADDRESS=127.0.0.1\n"),
              std::string::npos);
    EXPECT_NE(reportB.find("\nSIDE_0_HOST=127.0.0.1\nSIDE_0_ADDRESS=127.0.0.1\n"),
              std::string::npos);

    // Every biot A saw accepted was queued by B: what B counts later is never less.
    reportA = requestStatus(portA);
    reportB = requestStatus(portB);
    EXPECT_GE(reportValue(reportB, "SIDE_0_ENTERED").value_or(0),
              reportValue(reportA, "SIDE_1_EXITED").value_or(~0ul));

    b.kill();
    ASSERT_TRUE(waitFor(closeGuard, [&] {
        reportA = requestStatus(portA);
        return !reportA.empty() && reportA.find("SIDE_1_") == std::string::npos;
    })) << reportA;
    EXPECT_EQ(reportA.find("SIDE_"), std::string::npos);
}

} // namespace
