// The program on a real X server (Xvfb): the watching window with its menu, the full-screen
// saver ending on a key, the X server going away, and drawing into a window another program
// made, which ends the program when it goes or when a signal comes. Pictures of what a user sees
// are kept in the build folder's screenshots/. Skipped where Xvfb or the X tools are missing.
#include "tests/support/NormalUser.h"
#include "tests/support/StatusRequest.h"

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

namespace quorvane {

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
    // errors names a file that takes what the child prints on stderr; empty: the test's own.
    Child(const std::vector<std::string>& args, const std::vector<std::string>& environment,
          const std::string& errors = {}) {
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
            const int errorFile =
                errors.empty() ? -1 : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (errorFile >= 0) {
                dup2(errorFile, STDERR_FILENO);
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
    int left = 0, top = 0, right = 1 << 30, bottom = 1 << 30; // clipped to the screen
};

// The root window's pixels, RGB.
struct Screen {
    std::string rgb;
    int width = screenWidth;
    int height = screenHeight;
    [[nodiscard]] bool valid() const { return rgb.size() == size_t(width) * height * 3; }
    [[nodiscard]] int count(const Region& r, const std::function<bool(int, int, int)>& test) const {
        if (!valid()) {
            return 0;
        }
        int n = 0;
        for (int y = r.top; y < std::min(r.bottom, height); ++y) {
            for (int x = r.left; x < std::min(r.right, width); ++x) {
                const size_t at = (size_t(y) * width + x) * 3;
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
    // Pixels that differ from another picture of the same screen.
    [[nodiscard]] int changedFrom(const Screen& other) const {
        if (!valid() || other.rgb.size() != rgb.size()) {
            return 0;
        }
        int n = 0;
        for (size_t at = 0; at < rgb.size(); at += 3) {
            n += rgb.compare(at, 3, other.rgb, at, 3) != 0 ? 1 : 0;
        }
        return n;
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
        fs::create_directory(fs::path(home_) / "runtime");
        fs::permissions(fs::path(home_) / "runtime", fs::perms::owner_all);
        // In the home, which a test account can reach; the checkout it may not.
        fs::copy_file(fs::path(QUOR_SOURCE_DIR) / "tests/sanitizers/lsan.supp",
                      fs::path(home_) / "lsan.supp");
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

    // The screen's size; a test of several monitors makes a wider one.
    virtual std::pair<int, int> serverSize() const {
        return {screenWidth, screenHeight};
    }

    void startServer() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const auto [width, height] = serverSize();
        const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     geometry, "-nolisten", "tcp", "-noreset"},
            std::vector<std::string>{});
        close(fds[1]);
        pollfd ready{fds[0], POLLIN, 0};
        std::string number;
        if (poll(&ready, 1, 60000) > 0) { // a busy machine may take its time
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
                "XDG_RUNTIME_DIR=" + home_ + "/runtime", "SDL_AUDIODRIVER=dummy",
                // A sanitized build: what the system's libraries keep at exit is not ours.
                "LSAN_OPTIONS=print_suppressions=0:suppressions=" + home_ + "/lsan.supp",
                "QT_QPA_PLATFORM", // unset: the real platform, not the tests' offscreen one
                "WAYLAND_DISPLAY", "XSCREENSAVER_WINDOW"};
    }

    std::unique_ptr<Child> start(const std::vector<std::string>& args,
                                 const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<std::string> environment = this->environment();
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        return std::make_unique<Child>(all, environment, errorsPath());
    }

    // What the program printed on stderr.
    [[nodiscard]] std::string errors() const {
        std::ifstream in(errorsPath());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    [[nodiscard]] std::string errorsPath() const {
        return home_ + "/stderr.txt";
    }

    std::string x(const std::string& command) const {
        return output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
    }

    [[nodiscard]] Screen screen() const {
        const auto [width, height] = serverSize();
        return Screen{x("import -window root -depth 8 rgb:-"), width, height};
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

// Sharing a biot on the real window: a file manager's drop (XDND, from the tests' own drag source)
// on the paused watching window brings the biot in at the drop point; Ctrl+S on it opens Qt's
// save dialog, which writes it to a biot file; a file that is no biot file is refused in a box.
TEST_F(XvfbTest, TheWatchingWindowTakesADroppedBiotFileAndSavesThePausedBiot) {
    const std::string dropTool = std::string(QUOR_BINARY_DIR) + "/tests/xdnd_drop";
    ASSERT_EQ(access(dropTool.c_str(), X_OK), 0) << "the drag source is built with the tests";
    // A biot of a seeded world: record 12, a large one of seven arms, given an identifier that no
    // new world hands out.
    const std::string population = home_ + "/data/quorvane/quor31.dat";
    const std::string shared = home_ + "/shared biot.biot";
    auto headless = [&](const std::string& arguments) {
        return std::system(("env XDG_DATA_HOME='" + home_ + "/data' XDG_CONFIG_HOME='" + home_ +
                            "/config' '" + program + "' --headless " + arguments +
                            " > /dev/null 2>&1")
                               .c_str());
    };
    ASSERT_EQ(headless("--seed 42 --frames 300 --save --quiet"), 0);
    ASSERT_EQ(headless("--export-biot 12 '" + shared + "'"), 0);
    fs::remove(population); // the window makes a population of its own
    auto idIn = [](const std::string& path, size_t offset) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        uint32_t id = 0;
        for (int i = 3; i >= 0 && bytes.size() >= offset + 4; --i) {
            id = id << 8 | uint8_t(bytes[offset + size_t(i)]);
        }
        return id;
    };
    const uint32_t sharedId = 900000028;
    {
        std::fstream file(shared, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(16 + 510);
        for (int i = 0; i < 4; ++i) {
            file.put(char((sharedId >> (8 * i)) & 0xFF));
        }
    }
    ASSERT_EQ(idIn(shared, 16 + 510), sharedId);

    auto saver = start({"--window", "640x480"});
    ASSERT_TRUE(biotsAppear({0, 0, 640, 480})) << "no biots on the screen";
    x("xdotool mousemove 600 20 click 3");
    std::this_thread::sleep_for(700ms);
    x("xdotool key u"); // "Pa&use"
    std::this_thread::sleep_for(700ms);
    const Screen before = screen();
    const Region around{250, 170, 390, 310};

    const std::string dropped = x("'" + dropTool + "' root 320 240 '" + shared + "'");
    EXPECT_NE(dropped.find("dropped on"), std::string::npos) << dropped;
    ASSERT_TRUE(waitUntil(
        [&] {
            const Screen now = screen();
            return now.coloured(around) > before.coloured(around) + 40;
        },
        10000ms))
        << "the dropped biot does not show at the drop point of the paused world";
    keepPicture("biot-dropped.png");

    // The tip of the biot under the pointer, then Ctrl+S: Qt's save dialog offers its name.
    x("xdotool mousemove 320 240 sleep 0.2 mousemove 321 240");
    std::this_thread::sleep_for(700ms);
    x("xdotool key ctrl+s");
    ASSERT_TRUE(
        waitUntil([&] { return !x("xdotool search --name '^Save Biot$'").empty(); }, 10000ms))
        << "Ctrl+S opened no save dialog";
    std::this_thread::sleep_for(700ms);
    keepPicture("biot-save-dialog.png");
    const std::string saved = home_ + "/saved.biot";
    x("xdotool key ctrl+a type '" + saved + "'");
    x("xdotool key Return");
    ASSERT_TRUE(
        waitUntil([&] { return fs::exists(saved) && fs::file_size(saved) == 550; }, 10000ms))
        << "the dialog wrote no biot file";
    EXPECT_EQ(idIn(saved, 16 + 510), sharedId) << "the biot under the pointer, the dropped one";

    // A file that is no biot file: a box says so, and the world takes nothing.
    const std::string notes = home_ + "/notes.biot";
    std::ofstream(notes) << "not a biot\n";
    const int lightBefore = screen().light();
    x("'" + dropTool + "' root 100 100 '" + notes + "'");
    ASSERT_TRUE(waitUntil([&] { return screen().light() > lightBefore + 20000; }, 10000ms))
        << "no box for the file that is no biot file";
    std::this_thread::sleep_for(500ms);
    keepPicture("biot-refused.png");
    // Without a window manager the keys go to the window under the pointer: the box's middle.
    const Screen boxed = screen();
    long sumX = 0, sumY = 0, n = 0;
    for (int y = 0; y < boxed.height; ++y) {
        for (int x = 0; x < boxed.width; ++x) {
            if (boxed.light({x, y, x + 1, y + 1}) == 1) {
                sumX += x;
                sumY += y;
                ++n;
            }
        }
    }
    ASSERT_GT(n, 0);
    x("xdotool mousemove " + std::to_string(sumX / n) + " " + std::to_string(sumY / n) +
      " sleep 0.2 key Return");
    ASSERT_TRUE(waitUntil([&] { return screen().light() < lightBefore + 2000; }, 10000ms))
        << "the box did not close";

    x("xdotool mousemove 600 20 click 3");
    std::this_thread::sleep_for(700ms);
    x("xdotool key x"); // "E&xit"
    EXPECT_EQ(saver->waitForExit(15000ms), 0) << errors();
    const std::string dump = output("'" + program + "' --headless --dump '" + population + "'");
    EXPECT_NE(dump.find("\"id\": 900000028,"), std::string::npos) << "the dropped biot was saved";
    EXPECT_EQ(dump.find("not a biot"), std::string::npos);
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

// A newcomer learns where the menu is from the first window's title, once; a right click ends
// the hint.
TEST_F(XvfbTest, TheFirstWatchingWindowSaysOnceThatARightClickOpensTheMenu) {
    auto title = [&] {
        std::string id = x("xdotool search --onlyvisible --name '^Quorvane'");
        id = id.substr(0, id.find('\n'));
        return id.empty() ? std::string() : x("xdotool getwindowname " + id);
    };
    auto first = start({"--window", "320x240"});
    ASSERT_TRUE(waitUntil([&] { return !title().empty(); }, 20000ms));
    EXPECT_NE(title().find("right-click"), std::string::npos) << title();
    x("xdotool mousemove 160 120 click 3 sleep 0.5 key Escape");
    EXPECT_TRUE(waitUntil([&] { return title() == "Quorvane 3.14\n"; }, 5000ms)) << title();
    first->signal(SIGTERM);
    ASSERT_EQ(first->waitForExit(15000ms), 0);

    auto second = start({"--window", "320x240"});
    ASSERT_TRUE(waitUntil([&] { return !title().empty(); }, 20000ms));
    EXPECT_EQ(title(), "Quorvane 3.14\n");
    second->signal(SIGTERM);
    EXPECT_EQ(second->waitForExit(15000ms), 0);
}

// The watching window's own loop carries its links: linked to a headless world, biots walk from
// the window's right gate into the other world and back, and each world answers status requests.
TEST_F(XvfbTest, AWatchingWindowLinksToAnotherWorldAndBiotsCrossBothWays) {
    using quortest::dword;
    const uint16_t portWindow = quortest::freePort();
    const uint16_t portOther = quortest::freePort();
    ASSERT_NE(portWindow, portOther);
    auto writeStore = [&](const std::string& config, const std::string& values) {
        fs::create_directories(fs::path(config) / "quorvane");
        std::ofstream(fs::path(config) / "quorvane" / "user.reg")
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n"
            << "\"bNetwork\"=dword:00000001\n\"bListen\"=dword:00000001\n\"sound\"=dword:00000000\n"
            << values;
    };
    writeStore(home_ + "/config", "\"ListenPort\"=" + dword(portWindow) +
                                      "\n\"bRight\"=dword:00000001\n\"RightHost\"=\"127.0.0.1\"\n"
                                      "\"RightPort\"=" +
                                      dword(portOther) + "\n");
    writeStore(home_ + "/other", "\"ListenPort\"=" + dword(portOther) + "\n");
    auto other =
        start({"--headless", "--new", "--seed", "7", "--frames", "2000000000", "--size", "300x480",
               "--population", "120", "--quiet"},
              {"XDG_CONFIG_HOME=" + home_ + "/other", "XDG_DATA_HOME=" + home_ + "/other"});
    auto window = start({"--window", "640x480"});
    ASSERT_TRUE(biotsAppear({0, 0, 640, 480})) << "no biots on the screen";

    std::string reportWindow;
    std::string reportOther;
    const bool crossed = waitUntil(
        [&] {
            reportWindow = quortest::requestStatus(portWindow);
            reportOther = quortest::requestStatus(portOther);
            auto value = [](const std::string& report, const char* name) {
                return quortest::reportValue(report, name).value_or(0);
            };
            return value(reportWindow, "SIDE_1_EXITED") >= 1 &&
                   value(reportWindow, "SIDE_1_ENTERED") >= 1 &&
                   value(reportOther, "SIDE_0_ENTERED") >= 1 &&
                   value(reportOther, "SIDE_0_EXITED") >= 1;
        },
        90000ms);
    EXPECT_TRUE(crossed) << "window:\n" << reportWindow << "\nother:\n" << reportOther;
    window->signal(SIGTERM);
    EXPECT_EQ(window->waitForExit(15000ms), 0);
}

// Made larger, the watching window's world grows with it: biots reach the new part.
TEST_F(XvfbTest, TheWorldFollowsAResizedWatchingWindow) {
    auto saver = start({"--window", "320x240"});
    ASSERT_TRUE(biotsAppear({0, 0, 320, 240}));
    std::string id = x("xdotool search --onlyvisible --name '^Quorvane'");
    id = id.substr(0, id.find('\n'));
    x("xdotool windowsize " + id + " 900 700");
    EXPECT_TRUE(biotsAppear({330, 0, 900, 700})) << "no biots in the window's new part";
    keepPicture("window-resized.png");
    saver->signal(SIGTERM);
    EXPECT_EQ(saver->waitForExit(15000ms), 0);
}

TEST_F(XvfbTest, TheSettingsDialogOpensAndItsOkWritesTheStore) {
    auto dialog = start({"/c"});
    // The dialog is a light rectangle on the black desktop.
    ASSERT_TRUE(waitUntil([&] { return screen().light() > 50000; }, 20000ms))
        << "the settings dialog did not open";
    keepPicture("configure-dialog.png");
    // The title is the caption itself, and the title bar offers no minimise or maximise button
    // (the Motif hints a window manager reads: functions 8 and 16, decorations 32 and 64).
    std::string id = x("xdotool search --onlyvisible --name 'Quorvane'");
    id = id.substr(0, id.find('\n'));
    EXPECT_EQ(x("xdotool getwindowname " + id), "Quorvane 3.14 Settings\n");
    unsigned flags = 0, functions = 0, decorations = 0;
    ASSERT_EQ(std::sscanf(x("xprop -id " + id + " _MOTIF_WM_HINTS").c_str(),
                          "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %x, %x, %x", &flags, &functions,
                          &decorations),
              3);
    EXPECT_EQ(flags & 3u, 3u);
    EXPECT_EQ(functions & (8u | 16u), 0u) << std::hex << functions;
    EXPECT_EQ(decorations & (32u | 64u), 0u) << std::hex << decorations;
    x("xdotool mousemove 512 384 sleep 0.2 key Return"); // Enter is the default button, OK
    EXPECT_EQ(dialog->waitForExit(15000ms), 0);
    std::ifstream in(fs::path(home_) / "config" / "quorvane" / "user.reg");
    const std::string store((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(store.find("\"friction\"=dword:00000005"), std::string::npos) << store;
    EXPECT_NE(store.find("\"speed\"=dword:0000003c"), std::string::npos) << store;
}

// Ended by a signal, the settings dialog ends as every other mode does: with code 0.
TEST_F(XvfbTest, ASignalClosesTheSettingsDialogWithCode0) {
    auto dialog = start({"/c"});
    ASSERT_TRUE(waitUntil([&] { return screen().light() > 50000; }, 20000ms))
        << "the settings dialog did not open";
    dialog->signal(SIGTERM);
    EXPECT_EQ(dialog->waitForExit(15000ms), 0);
}

// A save that cannot be written (here a folder stands in the file's place, which binds root too)
// is never silent: the watching window says so in a message box, the saver in one line on
// stderr, and both end with code 1.
TEST_F(XvfbTest, ASaveThatFailsIsShownOrPrintedAndTheExitSaysSo) {
    const fs::path file = fs::path(home_) / "data" / "quorvane" / "quor31.dat";
    fs::create_directories(file);
    auto window = start({"--window", "640x480"});
    ASSERT_TRUE(biotsAppear({0, 0, 640, 480}));
    const int before = screen().light();
    x("xdotool mousemove 320 240 sleep 0.2 key a");
    EXPECT_TRUE(waitUntil([&] { return screen().light() > before + 20000; }, 10000ms))
        << "no message box";
    keepPicture("save-failed-box.png");
    x("xdotool key Return sleep 0.5 mousemove 200 150 click 3 sleep 0.5 key x"); // "E&xit"
    EXPECT_EQ(window->waitForExit(15000ms), 1);

    auto saver = start({"/s"});
    ASSERT_TRUE(biotsAppear());
    x("xdotool key space");
    EXPECT_EQ(saver->waitForExit(15000ms), 1);
    EXPECT_NE(
        errors().find("cannot save the population to " + file.string() + ": not a regular file\n"),
        std::string::npos)
        << errors();
    EXPECT_TRUE(fs::is_directory(file));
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
    EXPECT_FALSE(populationSaved()) << "a world in a window it was handed is a preview";
}

// The host's own window, named by XSCREENSAVER_WINDOW, is the saver's: a signal ends the hack
// after it has saved.
TEST_F(ForeignWindowTest, ASignalEndsTheHackCleanlyAfterSaving) {
    auto saver = start({"-root"}, {"XSCREENSAVER_WINDOW=" + hostId_});
    ASSERT_TRUE(biotsAppear(inside));
    saver->signal(SIGTERM);
    EXPECT_EQ(saver->waitForExit(15000ms), 0);
    EXPECT_TRUE(populationSaved());
}

// A saver host's window that grows (a monitor changed): the hack's world grows with it.
TEST_F(ForeignWindowTest, TheWorldFollowsTheHostWindowsSize) {
    auto saver = start({"-window-id", hostId_});
    ASSERT_TRUE(biotsAppear(inside));
    x("xdotool windowsize " + hostId_ + " 800 300");
    EXPECT_TRUE(biotsAppear({470, 70, 840, 350})) << "no biots in the host window's new part";
    saver->signal(SIGTERM);
    EXPECT_EQ(saver->waitForExit(15000ms), 0);
}

// How XScreenSaver's daemon, its settings preview and the other saver hosts (xfce4-screensaver,
// mate-screensaver: XSCREENSAVER_WINDOW and their entries' "-root") start a hack: each must
// draw into the host's window and nowhere else.
TEST_F(ForeignWindowTest, EveryHostsWayOfNamingItsWindowIsDrawnInto) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> environment;
        bool saves; // the settings program's preview never does
    };
    const Case cases[] = {
        {"a saver host's window through -root",
         {"-root"},
         {"XSCREENSAVER_WINDOW=" + hostId_},
         true},
        {"the settings preview",
         {"--root", "--window-id", hostId_},
         {"XSCREENSAVER_WINDOW=" + hostId_},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(fs::path(home_) / "data" / "quorvane" / "quor31.dat", ignored);
        auto saver = start(c.args, c.environment);
        ASSERT_TRUE(biotsAppear(inside)) << "no biots in the host window";
        EXPECT_EQ(screen().coloured(outside), 0) << "drawn outside the host window";
        saver->signal(SIGTERM);
        EXPECT_EQ(saver->waitForExit(15000ms), 0);
        EXPECT_EQ(populationSaved(), c.saves);
    }
}

// With no saver host, -root draws into the root window itself: under every other window.
TEST_F(ForeignWindowTest, RootWithoutAHostDrawsTheDesktopsBackground) {
    auto saver = start({"-root"});
    ASSERT_TRUE(biotsAppear(outside)) << "no biots on the root window";
    keepPicture("root-window.png");
    EXPECT_GT(screen().light(inside), 80000) << "the hack covered another program's window";
    saver->signal(SIGTERM);
    EXPECT_EQ(saver->waitForExit(15000ms), 0);
    EXPECT_TRUE(populationSaved());
    EXPECT_TRUE(waitUntil([&] { return screen().coloured() == 0; }, 5000ms))
        << "the root window did not get its background back";
}

// Two monitors side by side on one X screen (RandR monitors, as a laptop with a second screen
// has them).
class TwoMonitorsTest : public XvfbTest {
protected:
    static constexpr int monitorWidth = 640;
    std::pair<int, int> serverSize() const override { return {2 * monitorWidth, 480}; }
    void SetUp() override {
        if (!onPath("xrandr")) {
            GTEST_SKIP() << "xrandr is not installed: the monitor tests need it";
        }
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        x("xrandr --setmonitor left 640/160x480/120+0+0 none");
        x("xrandr --setmonitor right 640/160x480/120+640+0 none");
        ASSERT_NE(x("xrandr --listmonitors").find("right"), std::string::npos);
    }
    const Region left{0, 0, monitorWidth, 480};
    const Region right{monitorWidth, 0, 2 * monitorWidth, 480};
};

TEST_F(TwoMonitorsTest, TheSaverCoversEveryMonitor) {
    auto saver = start({"/s"});
    ASSERT_TRUE(biotsAppear(left));
    ASSERT_TRUE(biotsAppear(right)) << "the second monitor shows the desktop";
    keepPicture("two-monitors.png");
    x("xdotool key space");
    EXPECT_EQ(saver->waitForExit(15000ms), 0) << "the spanning window did not take the keyboard";
    EXPECT_TRUE(populationSaved());
}

// The audio library's own complaints never reach the user: with the sounds on and no sound card
// the program says so in one line at most; with the sounds off it opens no device at all.
TEST_F(XvfbTest, NoAudioNoiseOnStderrInAnyMode) {
    for (const bool soundOn : {true, false}) {
        SCOPED_TRACE(soundOn ? "sounds on" : "sounds off");
        fs::create_directories(fs::path(home_) / "config" / "quorvane");
        std::ofstream(fs::path(home_) / "config" / "quorvane" / "user.reg")
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n\"sound\"=dword:"
            << (soundOn ? "00000001" : "00000000") << "\n";
        for (const std::vector<std::string>& mode :
             {std::vector<std::string>{"--window", "640x480"}, std::vector<std::string>{"/s"},
              std::vector<std::string>{"-root"}}) {
            SCOPED_TRACE(mode[0]);
            auto saver = start(mode, {"SDL_AUDIODRIVER=alsa"});
            ASSERT_TRUE(biotsAppear({0, 0, 640, 480}));
            std::this_thread::sleep_for(500ms);
            saver->signal(SIGTERM);
            EXPECT_EQ(saver->waitForExit(15000ms), 0);
            const std::string said = errors();
            EXPECT_EQ(said.find("ALSA"), std::string::npos) << said;
            EXPECT_EQ(said.find("SDL"), std::string::npos) << said;
            EXPECT_LE(std::count(said.begin(), said.end(), '\n'), soundOn ? 1 : 0) << said;
        }
    }
}

// At a device-pixel ratio of 2 one world unit is one device pixel: lines are one pixel wide,
// not doubled.
TEST_F(XvfbTest, OnAHighDensityScreenTheWorldIsDrawnInDevicePixels) {
    auto saver = start({"/s"}, {"QT_SCALE_FACTOR=2"});
    ASSERT_TRUE(biotsAppear());
    std::this_thread::sleep_for(1s);
    const Screen now = screen();
    keepPicture("hidpi-full-screen.png");
    int pairs = 0;
    int doubled = 0;
    for (int y = 0; y < now.height; y += 2) {
        for (int x = 0; x + 1 < now.width; x += 2) {
            const size_t at = (size_t(y) * now.width + x) * 3;
            if (now.rgb.compare(at, 3, std::string(3, '\0')) == 0) {
                continue;
            }
            ++pairs;
            doubled += now.rgb.compare(at, 3, now.rgb, at + 3, 3) == 0 &&
                               now.rgb.compare(at, 3, now.rgb, at + size_t(now.width) * 3, 3) == 0
                           ? 1
                           : 0;
        }
    }
    ASSERT_GT(pairs, 40);
    EXPECT_LT(doubled, pairs * 3 / 4) << "the world is drawn at half size and scaled up";
    EXPECT_GT(now.coloured({screenWidth / 2, screenHeight / 2}), 0)
        << "the world does not reach the far corner of the screen";
    saver->signal(SIGTERM);
    EXPECT_EQ(saver->waitForExit(15000ms), 0);
}

// The real XScreenSaver daemon with a window manager: it runs the hack on -activate, ends it by
// SIGTERM on -deactivate, and leaves nothing running. The daemon refuses to run as root, so it
// runs as the unprivileged test account with its own home and ~/.xscreensaver.
class XScreenSaverTest : public XvfbTest {
protected:
    void SetUp() override {
        for (const char* tool : {"xscreensaver", "xscreensaver-command", "openbox"}) {
            if (!onPath(tool)) {
                GTEST_SKIP() << tool << " is not installed: the XScreenSaver test needs Debian's "
                             << "xscreensaver and openbox packages";
            }
        }
        if (std::string why; !onPath("runuser") || !makeNormalUser(why)) {
            GTEST_SKIP() << untested("the XScreenSaver test runs the daemon as the account "
                                     "quortest, which needs root, runuser and useradd");
        }
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The daemon runs a copy in the test's home: the test account may not reach the build
        // folder (a checkout inside a folder of mode 700).
        fs::create_directory(home_ + "/bin");
        ASSERT_NO_THROW(fs::copy_file(program, hack()));
        const std::string settings = home_ + "/.xscreensaver";
        std::ofstream(settings) << "timeout: 0:30:00\ncycle: 0:00:00\nlock: False\n"
                                   "splash: False\nfade: False\nunfade: False\n"
                                   "dpmsEnabled: False\nmode: one\nselected: 0\n"
                                   "programs: \"Quorvane\" "
                                << hack() << " -root \\n\n";
        ASSERT_EQ(std::system(("chown -R quortest '" + home_ + "'").c_str()), 0);
        windowManager_ = asTestUser({"openbox"}, "/openbox.txt");
        daemon_ = asTestUser({"xscreensaver", "-no-splash", "-verbose"}, "/xscreensaver.txt");
        ASSERT_TRUE(waitUntil([&] { return command("-time") == 0; }, 20000ms))
            << "the XScreenSaver daemon did not start";
    }

    void TearDown() override {
        // runuser passes a SIGTERM on to its program; a SIGKILL would leave that running.
        for (auto* child : {&daemon_, &windowManager_}) {
            if (*child) {
                (*child)->signal(SIGTERM);
                (void)(*child)->waitForExit(5000ms);
                child->reset();
            }
        }
        XvfbTest::TearDown();
    }

    std::unique_ptr<Child> asTestUser(const std::vector<std::string>& args,
                                      const std::string& errors) const {
        std::vector<std::string> all{"runuser", "-u", "quortest", "--", "env"};
        std::vector<std::string> settings{"HOME=" + home_};
        for (const std::string& entry : environment()) {
            if (entry.find('=') != std::string::npos) {
                settings.push_back(entry);
            } else {
                all.insert(all.end(), {"-u", entry}); // such as the tests' QT_QPA_PLATFORM
            }
        }
        all.insert(all.end(), settings.begin(), settings.end());
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<Child>(all, std::vector<std::string>{}, home_ + errors);
    }

    int command(const std::string& what) const {
        const std::string line = "runuser -u quortest -- env HOME='" + home_ +
                                 "' DISPLAY=" + display_ + " xscreensaver-command " + what +
                                 " >/dev/null 2>&1";
        return std::system(line.c_str());
    }

    [[nodiscard]] std::string log() const {
        std::ifstream in(home_ + "/xscreensaver.txt");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The hack's process id, from the daemon's log ("forked "...Quor31 --root" in pid N").
    [[nodiscard]] pid_t hackPid() const {
        std::ifstream in(home_ + "/xscreensaver.txt");
        std::string line;
        pid_t pid = 0;
        while (std::getline(in, line)) {
            const size_t at = line.find("Quor31");
            const size_t in_pid = line.find(" in pid ");
            if (at != std::string::npos && in_pid != std::string::npos &&
                line.find("forked") < at) {
                pid = pid_t(std::atoi(line.c_str() + in_pid + 8));
            }
        }
        return pid;
    }

    // The program the daemon runs.
    [[nodiscard]] std::string hack() const { return home_ + "/bin/Quor31"; }

    std::unique_ptr<Child> windowManager_;
    std::unique_ptr<Child> daemon_;
};

// Processes started with this home, the window manager aside.
std::vector<std::string> startedWith(const std::string& home) {
    std::vector<std::string> found;
    const std::string mark = "HOME=" + home;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream environ(entry.path() / "environ");
        std::string variable;
        bool ours = false;
        while (std::getline(environ, variable, '\0')) {
            ours = ours || variable == mark;
        }
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (ours && command != "openbox" && command != "runuser") {
            found.push_back(command);
        }
    }
    return found;
}

bool alive(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    std::getline(status, fields);
    const size_t close = fields.rfind(')');
    return close != std::string::npos && close + 2 < fields.size() && fields[close + 2] != 'Z';
}

TEST_F(XScreenSaverTest, TheDaemonRunsTheHackAndEndsItWithASignal) {
    ASSERT_EQ(command("-activate"), 0);
    ASSERT_TRUE(biotsAppear()) << "no biots in XScreenSaver's window; the daemon said:\n" << log();
    const Screen first = screen();
    std::this_thread::sleep_for(1s);
    const Screen second = screen();
    keepPicture("xscreensaver.png");
    EXPECT_GT(second.changedFrom(first), 20) << "the biots do not move";
    const pid_t hack = hackPid();
    ASSERT_GT(hack, 0) << "the daemon did not say it started the hack";
    EXPECT_TRUE(alive(hack));

    ASSERT_EQ(command("-deactivate"), 0);
    EXPECT_TRUE(waitUntil([&] { return !alive(hack); }, 15000ms)) << "the hack did not end";
    EXPECT_TRUE(waitUntil([&] { return populationSaved(); }, 5000ms))
        << "the population was not saved when the daemon ended the hack";
    ASSERT_EQ(command("-exit"), 0);
    EXPECT_TRUE(daemon_->waitForExit(15000ms).has_value()) << "the daemon did not exit";
    EXPECT_FALSE(alive(hack));
    EXPECT_EQ(startedWith(home_), std::vector<std::string>{}) << "left running";
}

// XScreenSaver's settings program shows the selected hack in its preview, run as "--root
// --window-id 0x..." with XSCREENSAVER_WINDOW naming the same box. That world is a preview: it
// neither continues the saved population nor rewrites it when the program closes, while the
// daemon's own run of the hack does both.
TEST_F(XScreenSaverTest, TheSettingsProgramsPreviewLeavesThePopulationAlone) {
    if (!onPath("xscreensaver-settings")) {
        GTEST_SKIP() << "xscreensaver-settings is not installed";
    }
    // 22 biots a world of 1148x755 saved, and "Stay with current population".
    const std::string data = home_ + "/data/quorvane";
    ASSERT_EQ(std::system(("env XDG_DATA_HOME='" + home_ + "/data' XDG_CONFIG_HOME='" + home_ +
                           "/config' '" + program +
                           "' --headless --seed 9 --frames 50 --population 22 --size 1148x755 "
                           "--save --quiet")
                              .c_str()),
              0);
    fs::create_directories(home_ + "/config/quorvane");
    std::ofstream(home_ + "/config/quorvane/user.reg")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n"
        << "\"startNew\"=dword:00000000\n\"sound\"=dword:00000000\n";
    ASSERT_EQ(std::system(("chown -R quortest '" + home_ + "'").c_str()), 0);
    const std::string file = data + "/quor31.dat";
    const std::string saved = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    ASSERT_EQ(saved.size(), 48u + 22u * 538u);

    auto settings = asTestUser({"xscreensaver-settings"}, "/settings.txt");
    const auto previewRuns = [&] {
        const std::vector<std::string> running = startedWith(home_);
        return std::find(running.begin(), running.end(), "Quor31") != running.end();
    };
    ASSERT_TRUE(waitUntil(previewRuns, 20000ms)) << "the settings program started no preview";
    ASSERT_TRUE(biotsAppear()) << "no biots in the settings program's preview";
    std::this_thread::sleep_for(2s); // a saver would have read the file by now, and moved on
    keepPicture("xscreensaver-settings.png");
    x("xdotool key ctrl+q"); // File, Quit: the program ends its preview with a signal
    EXPECT_TRUE(settings->waitForExit(15000ms).has_value()) << "the settings program stayed";
    EXPECT_TRUE(waitUntil([&] { return !previewRuns(); }, 15000ms)) << "the preview stayed";
    const std::string after = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    EXPECT_TRUE(after == saved) << "the preview rewrote the population file (" << after.size()
                                << " bytes, was " << saved.size() << ")";

    // The daemon's run of the same hack is the saver: it saves when it is ended.
    ASSERT_EQ(command("-activate"), 0);
    ASSERT_TRUE(biotsAppear()) << "no biots in XScreenSaver's window; the daemon said:\n" << log();
    ASSERT_EQ(command("-deactivate"), 0);
    EXPECT_TRUE(waitUntil(
        [&] {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()) != saved;
        },
        15000ms))
        << "the daemon's hack did not save its population";
}

} // namespace

} // namespace quorvane
