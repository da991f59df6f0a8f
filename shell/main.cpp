// Entry of Quor31: parses the command line and runs the chosen mode.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/saver/CommandLine.h"
#include "shell/HeadlessRun.h"

namespace {

const char* modeName(platform::saver::Mode mode) {
    using platform::saver::Mode;
    switch (mode) {
    case Mode::FullScreen:
        return "full screen (/s)";
    case Mode::Preview:
        return "preview (/p)";
    case Mode::Configure:
        return "configure (/c)";
    case Mode::Password:
        return "password (/a)";
    case Mode::Window:
        return "window (--window)";
    case Mode::XScreenSaver:
        return "XScreenSaver hack";
    case Mode::Headless:
        return "headless (--headless)";
    case Mode::Help:
        return "help";
    }
    return "unknown";
}

} // namespace

int main(int argc, char** argv) {
    using namespace platform::saver;
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* xscreensaver = std::getenv("XSCREENSAVER_WINDOW");
    ParseResult parsed = parseCommandLine(args, xscreensaver ? xscreensaver : "");
    if (!parsed.commandLine) {
        std::fprintf(stderr, "Quor31: %s\n\n%s", parsed.error.c_str(), usageText().c_str());
        return 2;
    }
    const CommandLine& line = *parsed.commandLine;
    if (line.mode == Mode::Help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (line.mode == Mode::Password) {
        std::puts("Quorvane 3.14: a screen-saver password is not offered on this platform; "
                  "use your desktop's screen locker.");
        return 0;
    }
    if (line.mode == Mode::Headless) {
        return runHeadless(line.headless);
    }
    std::printf("Quorvane 3.14: the %s mode is not built yet.\n", modeName(line.mode));
    return 0;
}
