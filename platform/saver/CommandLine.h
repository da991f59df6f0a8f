#pragma once
// The command line of Quor31: the screen-saver modes, the watching window, the XScreenSaver hack
// and the headless runs used by scripts, tests and benchmarks.

#include "platform/system/ProgramName.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace platform::saver {

enum class Mode {
    FullScreen,   // "/s": the saver proper
    Preview,      // "/p <window-id>": inside a settings program's preview window
    Configure,    // "/c" or no argument: the settings dialog, no running world
    Password,     // "/a": not offered on this platform
    Window,       // "--window [WxH]": a normal window to watch
    XScreenSaver, // "-root", "-window-id <id>" or XSCREENSAVER_WINDOW: a hack for XScreenSaver
    Headless,     // "--headless ...": no display
    Help,         // "--help"
};

// A side's link given on the command line, "--link SIDE=HOST:PORT".
struct SideLink {
    std::string host; // a host name or dotted IPv4 address, at most 47 characters
    uint16_t port = 0;
};

// The sides by index, as "--link" names them: 0 left, 1 right, 2 top, 3 bottom.
inline constexpr const char* sideNames[4] = {"left", "right", "top", "bottom"};

// Options of a headless run. Unset optionals leave the stored settings in force.
struct HeadlessOptions {
    std::optional<uint32_t> seed; // --seed S: seeds the generator before the World starts
    int64_t frames = 1000;        // --frames N
    int32_t width = 1024;         // --size WxH
    int32_t height = 768;
    std::optional<int32_t> population; // --population N
    std::optional<int32_t> startNew;   // --load (0) or --new (1)
    std::optional<int32_t> speed;      // --speed N: frames per second, 0 = uncapped (the default)
    std::string pngPath;               // --png FILE: the framebuffer after the last frame
    bool save = false;                 // --save: write the population file at the end
    std::string dumpPath;              // --dump FILE: print a population file as JSON and exit
    std::string statsPath;             // --stats FILE: one CSV row per 512 frames ("-": stdout)
    bool quiet = false;                // --quiet: no status report at the end
    // --add-biot FILE, once for each biot file: added before the first frame.
    std::vector<std::string> addBiots;
    // --export-biot INDEX FILE: writes record INDEX of the population file (as --dump numbers
    // them) to a biot file, and exits.
    struct BiotExport {
        int32_t index = 0;
        std::string path;
    };
    std::optional<BiotExport> exportBiot;

    // The world's name and its links, for this run only; the store is never written with them.
    std::optional<std::string> name;      // --name NAME: at most 23 characters
    std::optional<uint16_t> listenPort;   // --listen PORT: accept links on this port
    std::optional<SideLink> sideLinks[4]; // --link SIDE=HOST:PORT, by side index
    // Whether --listen or any --link was given: the run's links are then the command line's.
    [[nodiscard]] bool linksGiven() const {
        for (const std::optional<SideLink>& link : sideLinks) {
            if (link) {
                return true;
            }
        }
        return listenPort.has_value();
    }
};

struct CommandLine {
    Mode mode = Mode::Configure;
    uint64_t windowId = 0; // Preview, and XScreenSaver in a given window (or the virtual root)
    // XScreenSaver on the real root window: "-root" with no XSCREENSAVER_WINDOW to draw into.
    bool rootWindow = false;
    // The window was handed over on the command line by another program ("/p", "-window-id"):
    // a settings program's preview. The world there is a preview, whatever its size.
    bool handedWindow = false;
    int32_t width = 0; // Window "--window WxH"; 0 = the default size
    int32_t height = 0;
    std::vector<std::string> windowBiots; // Window "--add-biot FILE", once for each file
    HeadlessOptions headless;
};

struct ParseResult {
    std::optional<CommandLine> commandLine; // empty when the arguments are wrong
    std::string error;                      // what was wrong, for the user
};

// args excludes the program name. xscreensaverWindow is the value of XSCREENSAVER_WINDOW, or
// empty when it is not set.
[[nodiscard]] ParseResult parseCommandLine(const std::vector<std::string>& args,
                                           std::string_view xscreensaverWindow);

// The command line of a build that has the headless mode alone (quorvane-headless): the headless
// options, with or without a leading "--headless", or "--help".
[[nodiscard]] ParseResult parseHeadlessCommandLine(const std::vector<std::string>& args);

// The usage text printed by --help and after an error, naming the program as it was run; the
// second for the headless-only build.
[[nodiscard]] std::string usageText();
[[nodiscard]] std::string headlessUsageText();

// The name the program was run by, which the help names (platform/system/ProgramName.h).
using platform::system::programName;
using platform::system::setProgramName;

} // namespace platform::saver

} // namespace quorvane
