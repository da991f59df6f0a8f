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
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quorvane {

namespace {

using namespace std::chrono_literals;
using namespace quortest;

constexpr auto linkGuard = 60s;  // generous: on an idle machine biots cross within a second
constexpr auto closeGuard = 30s; // the killed world's end reaches A at once

// One Quor31 --headless process with a store of its own; extra arguments follow the usual ones
// ("{home}" at the start of one stands for its home folder), and its standard output goes to
// stdout.txt in its home.
class WorldProcess {
public:
    WorldProcess(const std::string& name, const std::string& size,
                 const std::vector<std::pair<std::string, std::string>>& settings,
                 const std::vector<std::string>& extra = {}) {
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
                                              size,    "--population", "120"};
        if (extra.empty()) {
            arguments.push_back("--quiet");
        }
        for (std::string argument : extra) {
            if (argument.rfind("{home}", 0) == 0) {
                argument.replace(0, 6, home_);
            }
            arguments.push_back(argument);
        }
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
        const std::string output = home_ + "/stdout.txt";
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0600);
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
    [[nodiscard]] const std::string& home() const { return home_; }
    // Ends the world as a launcher does, with SIGTERM; its exit status, or -1.
    int end() {
        int status = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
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

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A --stats file's sums of every column by name, and its first and last rows.
struct Series {
    std::map<std::string, long> sums;
    std::map<std::string, long> first;
    std::map<std::string, long> last;
};

Series readSeries(const std::string& path) {
    std::istringstream in(readFile(path));
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, ',');) {
        names.push_back(name);
    }
    Series series;
    bool first = true;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        size_t column = 0;
        series.last.clear();
        for (std::string field; std::getline(fields, field, ',') && column < names.size();
             ++column) {
            series.sums[names[column]] += std::atol(field.c_str());
            series.last[names[column]] = std::atol(field.c_str());
        }
        if (first) {
            series.first = series.last;
            first = false;
        }
    }
    return series;
}

// Two worlds linked by their command lines alone, their stores holding no link: each listens
// and connects its left side to the other, so two links join them and biots cross both ways.
// Ended with SIGTERM, as a launcher ends them, each world's files account for it: every side's
// rows add up to the totals at the end of its report, and the first row's population with the
// births, deaths and crossings of every row gives the last row's population and biots in
// passage.
TEST(LinkedProcessesTest, CommandLineLinksJoinTwoWorldsAndTheirFilesCountEveryCrossing) {
    const uint16_t portA = freePort();
    const uint16_t portB = freePort();
    ASSERT_NE(portA, portB);
    const std::vector<std::pair<std::string, std::string>> store = {{"sound", dword(0)},
                                                                    {"bListen", dword(1)}};
    auto world = [&](const char* name, uint16_t listen, uint16_t peer) {
        return std::vector<std::string>{"--name",   std::string(name) + "Island",
                                        "--listen", std::to_string(listen),
                                        "--link",   "left=127.0.0.1:" + std::to_string(peer),
                                        "--stats",  "{home}/series.csv"};
    };
    WorldProcess a("Aurora", "300x400", store, world("A", portA, portB));
    WorldProcess b("Borealis", "300x400", store, world("B", portB, portA));
    ASSERT_TRUE(a.started() && b.started());
    const std::string storeA = a.home() + "/config/quorvane/user.reg";
    const std::string before = readFile(storeA);

    std::string reportA;
    std::string reportB;
    // Both sides linked (each has the other world's name), and some biot of this world accepted
    // by the other. One link may carry biots while the other is still being made.
    auto crossedOver = [](const std::string& report) {
        const auto left = reportValue(report, "SIDE_0_EXITED");
        const auto right = reportValue(report, "SIDE_1_EXITED");
        const bool named = report.find("\nSIDE_0_NAME=\n") == std::string::npos &&
                           report.find("\nSIDE_1_NAME=\n") == std::string::npos;
        return named && left && right && *left + *right >= 1;
    };
    ASSERT_TRUE(waitFor(linkGuard,
                        [&] {
                            reportA = requestStatus(portA);
                            reportB = requestStatus(portB);
                            return crossedOver(reportA) && crossedOver(reportB);
                        }))
        << "A:" << reportA << "\nB:" << reportB;
    // The names are the command line's, not the store's; A's left faces B's right.
    EXPECT_NE(reportA.find("\nSIDE_0_NAME=BIsland\n"), std::string::npos) << reportA;
    EXPECT_NE(reportA.find("\nSIDE_1_NAME=BIsland\n"), std::string::npos) << reportA;
    EXPECT_NE(reportB.find("\nSIDE_1_NAME=AIsland\n"), std::string::npos) << reportB;

    ASSERT_EQ(a.end(), 0);
    ASSERT_EQ(b.end(), 0);
    EXPECT_EQ(readFile(storeA), before) << "the run's links are never written";
    const char* sides[4] = {"left", "right", "top", "bottom"};
    std::map<std::string, long> sums[2];
    std::string reports[2];
    long unaccounted[2] = {};
    const WorldProcess* worlds[2] = {&a, &b};
    for (int w = 0; w < 2; ++w) {
        const Series series = readSeries(worlds[w]->home() + "/series.csv");
        sums[w] = series.sums;
        long balance = series.first.at("population") + sums[w]["births"] - sums[w]["deaths"];
        reports[w] = readFile(worlds[w]->home() + "/stdout.txt");
        for (int i = 0; i < 4; ++i) {
            const std::string side = "SIDE_" + std::to_string(i);
            EXPECT_EQ(sums[w]["entered_" + std::string(sides[i])],
                      long(reportValue(reports[w], side + "_ENTERED_TOTAL").value_or(~0ul)))
                << reports[w];
            EXPECT_EQ(sums[w]["exited_" + std::string(sides[i])],
                      long(reportValue(reports[w], side + "_EXITED_TOTAL").value_or(~0ul)))
                << reports[w];
            balance += sums[w]["entered_" + std::string(sides[i])] -
                       sums[w]["exited_" + std::string(sides[i])];
        }
        EXPECT_EQ(series.last.at("population"),
                  long(reportValue(reports[w], "POPULATION").value_or(~0ul)));
        unaccounted[w] = balance - series.last.at("population") - series.last.at("in_passage");
    }
    // A, ended first, lost nothing. B may have lost the biot each link had on its way to A when
    // A's end closed it: the one loss a breaking link allows, and never a duplicate.
    EXPECT_EQ(unaccounted[0], 0);
    EXPECT_GE(unaccounted[1], 0);
    EXPECT_LE(unaccounted[1], 2);
    // Both ways, through both links; a biot the sender saw accepted the other world took in
    // (it may have taken in one more whose answer was still on its way).
    EXPECT_GE(sums[0]["exited_left"] + sums[0]["exited_right"], 1);
    EXPECT_GE(sums[1]["exited_left"] + sums[1]["exited_right"], 1);
    EXPECT_GE(sums[1]["entered_right"], sums[0]["exited_left"]);
    EXPECT_GE(sums[1]["entered_left"], sums[0]["exited_right"]);
    EXPECT_GE(sums[0]["entered_right"], sums[1]["exited_left"]);
    EXPECT_GE(sums[0]["entered_left"], sums[1]["exited_right"]);
    EXPECT_EQ(sums[0]["entered_top"] + sums[0]["exited_bottom"], 0);
}

} // namespace

} // namespace quorvane
