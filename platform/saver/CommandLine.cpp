#include "platform/saver/CommandLine.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace quorvane {

namespace platform::saver {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

template <typename T>
bool parseNumber(std::string_view text, T& out) {
    if (text.empty()) {
        return false;
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseSize(std::string_view text, int32_t& width, int32_t& height) {
    size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return false;
    }
    return parseNumber(text.substr(0, x), width) && parseNumber(text.substr(x + 1), height) &&
           width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

ParseResult failure(std::string message) {
    return {std::nullopt, std::move(message)};
}

// The fields a HELLO and a side's host text hold.
constexpr size_t nameCharacters = 23;
constexpr size_t hostCharacters = 47;
// A population file holds at most this many records (the world's slots).
constexpr int32_t maxRecords = 500;

bool parsePort(std::string_view text, uint16_t& port) {
    uint32_t value = 0;
    if (!parseNumber(text, value) || value < 1 || value > 65535) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// "--link SIDE=HOST:PORT" into the options: empty when it is sound, otherwise what is wrong.
std::string parseSideLink(const std::string& value, HeadlessOptions& h) {
    const size_t equals = value.find('=');
    if (equals == std::string::npos) {
        return "--link needs SIDE=HOST:PORT, SIDE one of left, right, top and bottom (such as "
               "right=node2:6130), not '" +
               value + "'";
    }
    const std::string what = "--link " + value + ": ";
    const std::string sideText = value.substr(0, equals);
    int32_t side = -1;
    for (int32_t i = 0; i < 4; ++i) {
        if (lower(sideText) == sideNames[i]) {
            side = i;
        }
    }
    if (side < 0) {
        return what + "unknown side '" + sideText + "'; the sides are left, right, top and bottom";
    }
    if (h.sideLinks[side]) {
        return what + "the " + sideNames[side] + " side is given twice";
    }
    const std::string address = value.substr(equals + 1);
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        return what + "needs HOST:PORT after the '=', such as " + sideNames[side] + "=node2:6130";
    }
    const std::string host = address.substr(0, colon);
    const std::string portText = address.substr(colon + 1);
    if (host.empty()) {
        return what + "the host is empty";
    }
    if (host.find(':') != std::string::npos) {
        return what + "'" + host + "' is no host name or IPv4 address (the links are IPv4)";
    }
    if (host.size() > hostCharacters) {
        return what + "the host has " + std::to_string(host.size()) + " characters; at most " +
               std::to_string(hostCharacters) + " fit";
    }
    uint16_t port = 0;
    if (!parsePort(portText, port)) {
        return what + "the port must be a number from 1 to 65535, not '" + portText + "'";
    }
    h.sideLinks[side] = SideLink{host, port};
    return {};
}

// Windows-style saver switches: "/s", "-s", "/p 123", "/p:123", "/c", "/c:123", "/a".
bool saverSwitch(const std::string& arg, char& letter, std::string& attached) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) {
        return false;
    }
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
    if (c != 's' && c != 'p' && c != 'c' && c != 'a') {
        return false;
    }
    if (arg.size() == 2) {
        letter = c;
        attached.clear();
        return true;
    }
    if (arg[2] == ':') {
        letter = c;
        attached = arg.substr(3);
        return true;
    }
    return false;
}

ParseResult parseHeadless(const std::vector<std::string>& args, size_t i, CommandLine line) {
    HeadlessOptions& h = line.headless;
    auto value = [&](const std::string& name) -> std::optional<std::string> {
        if (i + 1 >= args.size()) {
            return std::nullopt;
        }
        (void)name;
        return args[++i];
    };
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--seed" || arg == "--frames" || arg == "--population" || arg == "--speed" ||
            arg == "--size" || arg == "--png" || arg == "--dump" || arg == "--stats" ||
            arg == "--name" || arg == "--listen" || arg == "--link") {
            std::optional<std::string> v = value(arg);
            if (!v) {
                return failure(arg + " needs a value");
            }
            if (arg == "--seed") {
                uint32_t seed = 0;
                if (!parseNumber(*v, seed)) {
                    return failure("--seed needs an unsigned 32-bit number, not '" + *v + "'");
                }
                h.seed = seed;
            } else if (arg == "--frames") {
                // The World counts its frames in 32 bits.
                int64_t frames = 0;
                if (!parseNumber(*v, frames) || frames < 0 || frames > INT32_MAX) {
                    return failure("--frames needs a number of frames from 0 to 2147483647, "
                                   "not '" +
                                   *v + "'");
                }
                h.frames = frames;
            } else if (arg == "--population") {
                int32_t population = 0;
                if (!parseNumber(*v, population) || population < 1 || population > 500) {
                    return failure("--population needs a number from 1 to 500, not '" + *v + "'");
                }
                h.population = population;
            } else if (arg == "--speed") {
                int32_t speed = 0;
                if (!parseNumber(*v, speed) || speed < 0 || speed > 100000) {
                    return failure("--speed needs frames per second (0 = as fast as possible), "
                                   "not '" +
                                   *v + "'");
                }
                h.speed = speed;
            } else if (arg == "--size") {
                if (!parseSize(*v, h.width, h.height)) {
                    return failure("--size needs WIDTHxHEIGHT, such as 1024x768, not '" + *v + "'");
                }
            } else if (arg == "--png") {
                h.pngPath = *v;
            } else if (arg == "--stats") {
                h.statsPath = *v;
            } else if (arg == "--name") {
                if (h.name) {
                    return failure("--name is given twice");
                }
                if (v->size() > nameCharacters) {
                    return failure("--name '" + *v + "' has " + std::to_string(v->size()) +
                                   " characters; a world's name has at most " +
                                   std::to_string(nameCharacters));
                }
                h.name = *v;
            } else if (arg == "--listen") {
                if (h.listenPort) {
                    return failure("--listen is given twice");
                }
                uint16_t port = 0;
                if (!parsePort(*v, port)) {
                    return failure("--listen needs a port from 1 to 65535, not '" + *v + "'");
                }
                h.listenPort = port;
            } else if (arg == "--link") {
                std::string problem = parseSideLink(*v, h);
                if (!problem.empty()) {
                    return failure(std::move(problem));
                }
            } else {
                h.dumpPath = *v;
            }
        } else if (arg == "--add-biot") {
            std::optional<std::string> v = value(arg);
            if (!v || v->empty()) {
                return failure("--add-biot needs a biot file");
            }
            h.addBiots.push_back(*v);
        } else if (arg == "--export-biot") {
            if (h.exportBiot) {
                return failure("--export-biot is given twice");
            }
            std::optional<std::string> index = value(arg);
            std::optional<std::string> path = value(arg);
            HeadlessOptions::BiotExport wanted;
            if (!index || !path || path->empty()) {
                return failure("--export-biot needs INDEX FILE: a record's number, as --dump "
                               "numbers them, and the biot file to write");
            }
            if (!parseNumber(*index, wanted.index) || wanted.index < 0 ||
                wanted.index >= maxRecords) {
                return failure("--export-biot needs a record's number from 0 to " +
                               std::to_string(maxRecords - 1) + ", not '" + *index + "'");
            }
            wanted.path = *path;
            h.exportBiot = wanted;
        } else if (arg == "--load") {
            h.startNew = 0;
        } else if (arg == "--new") {
            h.startNew = 1;
        } else if (arg == "--save") {
            h.save = true;
        } else if (arg == "--quiet") {
            h.quiet = true;
        } else {
            return failure("unknown headless option '" + arg + "'");
        }
    }
    if (h.exportBiot && (!h.dumpPath.empty() || !h.addBiots.empty())) {
        return failure("--export-biot writes one biot file and exits: it takes no --dump or "
                       "--add-biot");
    }
    if (!h.dumpPath.empty() && !h.addBiots.empty()) {
        return failure("--dump prints a population file and exits: it takes no --add-biot");
    }
    return {line, {}};
}

// "--window [WxH] [--add-biot FILE]...": the size, then the biot files to add.
ParseResult parseWindow(const std::vector<std::string>& args, CommandLine line) {
    line.mode = Mode::Window;
    size_t i = 1;
    if (i < args.size() && args[i] != "--add-biot") {
        if (!parseSize(args[i], line.width, line.height)) {
            return failure("--window needs WIDTHxHEIGHT, such as 1280x800, not '" + args[i] + "'");
        }
        ++i;
    }
    for (; i < args.size(); ++i) {
        if (args[i] != "--add-biot") {
            return failure("--window takes a size, such as 1280x800, and --add-biot FILE, not '" +
                           args[i] + "'");
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            return failure("--add-biot needs a biot file");
        }
        line.windowBiots.push_back(args[++i]);
    }
    return {line, {}};
}

bool hackSwitch(std::string_view arg) {
    return arg == "-root" || arg == "--root" || arg == "-window-id" || arg == "--window-id";
}

// The hack's switches, as XScreenSaver and its settings preview give them: "-root" asks for the
// host's window (XSCREENSAVER_WINDOW, the virtual root) or else the real root window; a
// "-window-id" names the window itself. The last switch wins, so the preview's
// "--root --window-id 0x..." draws into the preview and not over the whole screen. A window named
// with -window-id was handed over by another program: XScreenSaver's settings program runs its
// preview so (and sets XSCREENSAVER_WINDOW to the same box), the daemon never does.
ParseResult parseHack(const std::vector<std::string>& args, std::string_view xscreensaverWindow,
                      CommandLine line) {
    line.mode = Mode::XScreenSaver;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-root" || arg == "--root") {
            line.rootWindow = true;
            line.handedWindow = false;
            line.windowId = 0;
        } else if (arg == "-window-id" || arg == "--window-id") {
            if (i + 1 >= args.size() || !parseNumber(args[i + 1], line.windowId) ||
                line.windowId == 0) {
                return failure("-window-id needs the id of an X11 window");
            }
            line.rootWindow = false;
            line.handedWindow = true;
            ++i;
        } else {
            return failure("unknown argument '" + arg + "' for the XScreenSaver hack");
        }
    }
    if (line.rootWindow && !xscreensaverWindow.empty()) {
        if (!parseNumber(xscreensaverWindow, line.windowId) || line.windowId == 0) {
            return failure("XSCREENSAVER_WINDOW does not hold a window id: '" +
                           std::string(xscreensaverWindow) + "'");
        }
        line.rootWindow = false;
    }
    return {line, {}};
}

} // namespace

ParseResult parseCommandLine(const std::vector<std::string>& args,
                             std::string_view xscreensaverWindow) {
    CommandLine line;
    if (args.empty()) {
        if (!xscreensaverWindow.empty()) {
            line.mode = Mode::XScreenSaver;
            if (!parseNumber(xscreensaverWindow, line.windowId) || line.windowId == 0) {
                return failure("XSCREENSAVER_WINDOW does not hold a window id: '" +
                               std::string(xscreensaverWindow) + "'");
            }
        }
        return {line, {}};
    }

    const std::string& first = args[0];
    std::string firstLower = lower(first);
    char letter = 0;
    std::string attached;
    if (firstLower == "--help" || firstLower == "-h") {
        line.mode = Mode::Help;
        return {line, {}};
    }
    if (first == "--headless") {
        line.mode = Mode::Headless;
        return parseHeadless(args, 1, line);
    }
    if (first == "--window") {
        return parseWindow(args, line);
    }
    if (hackSwitch(first)) {
        return parseHack(args, xscreensaverWindow, line);
    }
    if (saverSwitch(first, letter, attached)) {
        switch (letter) {
        case 's':
            line.mode = Mode::FullScreen;
            return {line, {}};
        case 'c':
            line.mode = Mode::Configure;
            return {line, {}};
        case 'a':
            line.mode = Mode::Password;
            return {line, {}};
        case 'p': {
            line.mode = Mode::Preview;
            std::string id = attached;
            if (id.empty() && args.size() >= 2) {
                id = args[1];
            }
            if (!parseNumber(id, line.windowId) || line.windowId == 0) {
                return failure("/p needs the id of the preview window");
            }
            line.handedWindow = true;
            return {line, {}};
        }
        }
    }
    return failure("unknown argument '" + first + "'");
}

ParseResult parseHeadlessCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    line.mode = Mode::Headless;
    if (!args.empty() && (lower(args[0]) == "--help" || lower(args[0]) == "-h")) {
        line.mode = Mode::Help;
        return {line, {}};
    }
    return parseHeadless(args, !args.empty() && args[0] == "--headless" ? 1 : 0, line);
}

namespace {

// The display modes as each platform has them: window handles and the saver's own password
// dialog on Windows, X11 windows and the XScreenSaver hack elsewhere. Each line is the arguments
// after the program's name and what they do.
struct UsageLine {
    const char* arguments;
    const char* meaning;
};

constexpr UsageLine firstModes[] = {
    {"", "the settings dialog (same as /c)"},
    {"/s", "run full screen as the screen saver"},
};
#if defined(_WIN32)
constexpr UsageLine displayModes[] = {
    {"/p <hwnd>", "run inside the given window (the settings' preview)"},
    {"/c[:<hwnd>]", "the settings dialog, owned by the given window"},
    {"/a", "change password (the Windows 95 family only)"},
    {"--window [WxH]", "watch the world in a normal window"},
    {"--window [WxH] --add-biot FILE", "watch it with the biot in FILE added"},
};
#else
constexpr UsageLine displayModes[] = {
    {"/p <window-id>", "run inside an existing X11 window (a preview)"},
    {"/c", "the settings dialog"},
    {"/a", "change password (not offered on this platform)"},
    {"--window [WxH]", "watch the world in a normal window"},
    {"--window [WxH] --add-biot FILE", "watch it with the biot in FILE added"},
    {"-root", "run as a hack: in XSCREENSAVER_WINDOW when it is set,"},
    {nullptr, "otherwise on the root window (the desktop)"},
    {"-window-id <id>", "run as a hack inside the given X11 window (a preview)"},
};
#endif

// "  NAME ARGUMENTS" with the meaning from column 29, or on the next line when that is taken.
void appendUsage(std::string& text, const UsageLine& line) {
    constexpr size_t meaningColumn = 29;
    std::string left = "  ";
    if (line.arguments != nullptr) {
        left += programName();
        if (*line.arguments != '\0') {
            left += ' ';
            left += line.arguments;
        }
    }
    if (left.size() + 1 > meaningColumn) {
        text += left + "\n";
        left.clear();
    }
    left.resize(meaningColumn, ' ');
    text += left + line.meaning + "\n";
}

constexpr const char* headlessOptions =
    "Headless options:\n"
    "  --seed S          seed the generator (replays the same world)\n"
    "  --frames N        frames to run (default 1000)\n"
    "  --size WxH        size of the world (default 1024x768)\n"
    "  --population N    biots in a new population (1 to 500)\n"
    "  --load | --new    start from the population file, or with a new population\n"
    "  --speed N         frames per second (default 0: as fast as possible)\n"
    "  --png FILE        write a picture of the world after the last frame\n"
    "  --save            write the population file at the end\n"
    "  --dump FILE       print a population file as JSON and exit\n"
    "  --export-biot INDEX FILE\n"
    "                    write record INDEX of the population file (as --dump\n"
    "                    numbers them) to the biot file FILE and exit\n"
    "  --add-biot FILE   add the biot in the biot file FILE before the first frame\n"
    "                    (once for each file)\n"
    "  --stats FILE      write one CSV row per 512 frames (- for standard output;\n"
    "                    the status report then goes to standard error)\n"
    "  --quiet           do not print the status report\n"
    "\n"
    "Links for this run only (with --listen or --link, the stored links are set aside;\n"
    "the store is never written):\n"
    "  --name NAME       the world's name (at most 23 characters)\n"
    "  --listen PORT     accept links from other worlds on PORT\n"
    "  --link SIDE=HOST:PORT\n"
    "                    link SIDE (left, right, top or bottom) to the world listening\n"
    "                    at HOST:PORT; once for each side that connects out\n";

} // namespace

std::string usageText() {
    std::string text = "Quorvane 3.14 - an artificial-life world for your screen\n\nUsage:\n";
    for (const UsageLine& line : firstModes) {
        appendUsage(text, line);
    }
    for (const UsageLine& line : displayModes) {
        appendUsage(text, line);
    }
    appendUsage(text,
                {"--headless [options]", "run without a display and print the status report"});
    return text + "\n" + headlessOptions;
}

std::string headlessUsageText() {
    std::string text =
        "Quorvane 3.14 - an artificial-life world, headless, for servers\n\nUsage:\n";
    appendUsage(text,
                {"[--headless] [options]", "run without a display and print the status report"});
    return text + "\n" + headlessOptions;
}

} // namespace platform::saver

} // namespace quorvane
