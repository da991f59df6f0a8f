// The program on a real X server (Xvfb): the watching window with its menu, the full-screen
// saver ending on a key, the X server going away, and drawing into a window another program
// made, which ends the program when it goes or when a signal comes. Pictures of what a user sees
// are kept in the build folder's screenshots/. Skipped where Xvfb or the X tools are missing.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;
const std::string program = std::string(QUOR_BINARY_DIR) + "/Quor31";
const fs::path screenshots = fs::path(QUOR_BINARY_DIR) / "screenshots";

bool onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(':', start);
        if (end == std::string::npos) {
            end = rest.size();
        }
        if (access((rest.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// A child process with its own environment; killed if still running at the end.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
        pid_ = fork();
        if (pid_ == 0) {
            for (const std::string& entry : environment) {
                const size_t equals = entry.find('=');
                if (equals == std::string::npos) {
                    unsetenv(entry.c_str());
                } else {
                    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
                }
            }
            std::vector<char*> argv;
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, STDOUT_FILENO);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool running() {
        if (pid_ <= 0 || status_) {
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        return true;
    }
    // The exit code once it has ended by itself within the limit; nothing otherwise.
    std::optional<int> waitForExit(std::chrono::milliseconds limit) {
        waitUntil([&] { return !running(); }, limit);
        if (!status_ || !WIFEXITED(*status_)) {
            return std::nullopt;
        }
        return WEXITSTATUS(*status_);
    }
    void signal(int number) { kill(pid_, number); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a command and gives what it printed.
std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk{};
        size_t n = 0;
        while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
            text.append(chunk.data(), n);
        }
        pclose(pipe);
    }
    return text;
}

struct Region {
    int left = 0, top = 0, right = screenWidth, bottom = screenHeight;
};

// The root window's pixels, RGB.
struct Screen {
    std::string rgb;
    [[nodiscard]] bool valid() const {
        return rgb.size() == size_t(screenWidth) * screenHeight * 3;
    }
    [[nodiscard]] int count(const Region& r, const std::function<bool(int, int, int)>& test) const {
        if (!valid()) {
            return 0;
        }
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                const size_t at = (size_t(y) * screenWidth + x) * 3;
                if (test(uint8_t(rgb[at]), uint8_t(rgb[at + 1]), uint8_t(rgb[at + 2]))) {
                    ++n;
                }
            }
        }
        return n;
    }
    // Biots: coloured, not white, not grey.
    [[nodiscard]] int coloured(const Region& r = {}) const {
        return count(r, [](int red, int green, int blue) {
            const int high = std::max({red, green, blue});
            const int low = std::min({red, green, blue});
            return high > 100 && high - low > 80;
        });
    }
    [[nodiscard]] int light(const Region& r = {}) const {
        return count(
            r, [](int red, int green, int blue) { return red > 200 && green > 200 && blue > 200; });
    }
};

class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef QUOR_WITH_QT
        GTEST_SKIP() << "this build has no Qt front end";
#endif
        for (const char* tool : {"Xvfb", "xdotool", "import", "xev"}) {
            if (!onPath(tool)) {
                GTEST_SKIP() << tool << " is not installed: the X server tests need Xvfb, "
                             << "xdotool, ImageMagick's import and xev";
            }
        }
        char pattern[] = "/tmp/quorvane-xvfb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        startServer();
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    }

    void TearDown() override {
        server_.reset();
        if (!home_.empty()) {
            std::error_code ignored;
            fs::remove_all(home_, ignored);
        }
    }

    void startServer() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string geometry =
            std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     geometry, "-nolisten", "tcp", "-noreset"},
            std::vector<std::string>{});
        close(fds[1]);
        pollfd ready{fds[0], POLLIN, 0};
        std::string number;
        if (poll(&ready, 1, 10000) > 0) {
            char text[16] = {};
            const ssize_t n = read(fds[0], text, sizeof text - 1);
            for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
                number += text[i];
            }
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }

    [[nodiscard]] std::vector<std::string> environment() const {
        return {"DISPLAY=" + display_, "XDG_DATA_HOME=" + home_ + "/data",
                "XDG_CONFIG_HOME=" + home_ + "/config", "XDG_CONFIG_DIRS=" + home_ + "/etc-xdg",
                "SDL_AUDIODRIVER=dummy",
                // A sanitized build: what the system's libraries keep at exit is not ours.
                "LSAN_OPTIONS=print_suppressions=0:suppressions=" + std::string(QUOR_SOURCE_DIR) +
                    "/tests/sanitizers/lsan.supp",
                "QT_QPA_PLATFORM", // unset: the real platform, not the tests' offscreen one
                "WAYLAND_DISPLAY", "XSCREENSAVER_WINDOW"};
    }

    std::unique_ptr<Child> start(const std::vector<std::string>& args) {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<Child>(all, environment());
    }

    std::string x(const std::string& command) const {
        return output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
    }

    [[nodiscard]] Screen screen() const {
        return Screen{x("import -window root -depth 8 rgb:-")};
    }

    void keepPicture(const std::string& name) const {
        std::error_code ignored;
        fs::create_directories(screenshots, ignored);
        x("import -window root '" + (screenshots / name).string() + "'");
    }

    // Waits until biots show in the region.
    bool biotsAppear(const Region& region = {}) const {
        return waitUntil([&] { return screen().coloured(region) > 40; }, 20000ms);
    }

    [[nodiscard]] bool populationSaved() const {
        return fs::exists(fs::path(home_) / "data" / "quorvane" / "quor31.dat");
    }

    std::string home_;
    std::string display_;
    std::unique_ptr<Child> server_;
};

TEST_F(XvfbTest, TheWatchingWindowShowsBiotsAndItsMenuEndsIt) {
    auto saver = start({"--window", "640x480"});
    ASSERT_TRUE(biotsAppear({0, 0, 640, 480})) << "no biots on the screen";
    keepPicture("window-mode.png");

    // Input never ends a watching window (a key saves the population, as in every mode).
    x("xdotool mousemove 320 240 sleep 0.2 mousemove 330 250 sleep 0.2 key a click 1");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(saver->running());

    x("xdotool mousemove 200 150 click 3");
    ASSERT_TRUE(waitUntil(
        [&] {
            return screen().light({200, 150, 420, 420}) > 3000;
        },
        10000ms))
        << "the menu did not open";
    keepPicture("window-menu.png");
    std::error_code ignored;
    fs::remove(fs::path(home_) / "data" / "quorvane" / "quor31.dat", ignored); // the key saved it

    x("xdotool key x"); // "E&xit"
    EXPECT_EQ(saver->waitForExit(15000ms), 0);
    EXPECT_TRUE(populationSaved());
}

// Closing the terminal that started a watching window sends it SIGHUP: the world is kept.
TEST_F(XvfbTest, AHangUpEndsTheWatchingWindowAfterSaving) {
    auto saver = start({"--window", "640x480"});
    ASSERT_TRUE(biotsAppear({0, 0, 640, 480})) << "no biots on the screen";
    ASSERT_FALSE(populationSaved());
    saver->signal(SIGHUP);
    EXPECT_EQ(saver->waitForExit(15000ms), 0);
    EXPECT_TRUE(populationSaved());
}

TEST_F(XvfbTest, TheSettingsDialogOpensAndItsOkWritesTheStore) {
    auto dialog = start({"/c"});
    // The dialog is a light rectangle on the black desktop.
    ASSERT_TRUE(waitUntil([&] { return screen().light() > 50000; }, 20000ms))
        << "the settings dialog did not open";
    keepPicture("configure-dialog.png");
    x("xdotool mousemove 512 384 sleep 0.2 key Return"); // Enter is the default button, OK
    EXPECT_EQ(dialog->waitForExit(15000ms), 0);
    std::ifstream in(fs::path(home_) / "config" / "quorvane" / "user.reg");
    const std::string store((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(store.find("\"friction\"=dword:00000005"), std::string::npos) << store;
    EXPECT_NE(store.find("\"speed\"=dword:0000003c"), std::string::npos) << store;
}

TEST_F(XvfbTest, TheFullScreenSaverEndsOnAKeyAndSavesFirst) {
    auto saver = start({"/s"});
    ASSERT_TRUE(biotsAppear()) << "no biots on the screen";
    keepPicture("full-screen.png");
    x("xdotool key space");
    EXPECT_EQ(saver->waitForExit(15000ms), 0);
    EXPECT_TRUE(populationSaved());
}

TEST_F(XvfbTest, TheDisplayGoingAwayEndsTheProgramAfterSaving) {
    auto saver = start({"--window", "640x480"});
    ASSERT_TRUE(biotsAppear({0, 0, 640, 480}));
    server_.reset(); // the X server dies
    EXPECT_EQ(saver->waitForExit(15000ms), 0);
    EXPECT_TRUE(populationSaved());
}

class ForeignWindowTest : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // A window of another program. Only structure events: a host that redirected its
        // children's mapping (as xev does by default) would keep ours from showing.
        host_ = std::make_unique<Child>(std::vector<std::string>{"xev", "-event", "structure",
                                                                 "-geometry", "400x300+50+60",
                                                                 "-name", "QuorvaneHost"},
                                        environment());
        ASSERT_TRUE(waitUntil([&] { return !x("xdotool search --name '^QuorvaneHost$'").empty(); },
                              10000ms));
        hostId_ = x("xdotool search --name '^QuorvaneHost$'");
        hostId_ = hostId_.substr(0, hostId_.find('\n'));
    }

    // Inside the host window, its border aside.
    const Region inside{60, 70, 440, 350};
    const Region outside{500, 0, screenWidth, screenHeight};
    std::unique_ptr<Child> host_;
    std::string hostId_;
};

TEST_F(ForeignWindowTest, DrawsIntoTheGivenWindowAndEndsWhenItGoes) {
    auto saver = start({"-window-id", hostId_});
    ASSERT_TRUE(biotsAppear(inside)) << "no biots in the host window";
    keepPicture("window-id.png");
    const Screen now = screen();
    EXPECT_LT(now.light(inside), 2000) << "the host's white background still shows";
    EXPECT_EQ(now.coloured(outside), 0) << "drawn outside the host window";

    host_.reset(); // the host program ends and its window goes
    EXPECT_EQ(saver->waitForExit(15000ms), 0);
    EXPECT_TRUE(populationSaved()) << "a hack saves when it is ended from outside";
}

TEST_F(ForeignWindowTest, ASignalEndsTheHackCleanlyAfterSaving) {
    auto saver = start({"-window-id", hostId_});
    ASSERT_TRUE(biotsAppear(inside));
    saver->signal(SIGTERM);
    EXPECT_EQ(saver->waitForExit(15000ms), 0);
    EXPECT_TRUE(populationSaved());
}

} // namespace
