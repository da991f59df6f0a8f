// Entry of Quor31: parses the command line and runs the chosen mode.
#include "platform/saver/CommandLine.h"
#include "platform/sound/Sound.h"
#include "platform/system/Arguments.h"
#include "settings/SettingsDialog.h"
#include "shell/HeadlessRun.h"
#include "shell/SaverWindow.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if QUOR_WITH_QT
#include "platform/qt/QtSaverApp.h"
#elif defined(_WIN32)
#include "platform/win32/ConfigureWin32.h"
#include "platform/win32/Win32SaverApp.h"
#endif

namespace quorvane {

namespace {

using platform::saver::CommandLine;
using platform::saver::Mode;

#if QUOR_WITH_QT || defined(_WIN32)
// The settings dialog with no running World: the platform's configure mode.
int configure() {
    runSettingsWithLinks(nullptr, nullptr);
    return 0;
}
#endif

int runWithDisplay(int argc, char** argv, const CommandLine& line) {
#if QUOR_WITH_QT
    const std::string missing = platform::qt::missingDisplay(line);
    if (!missing.empty()) {
        std::fprintf(stderr, "%s: %s\n", platform::saver::programName(), missing.c_str());
        return 1;
    }
    if (line.mode == Mode::Configure) {
        return platform::qt::runWithQtDialogs(argc, argv, configure);
    }
    // The preview is always silent: it never opens the audio device.
    if (line.mode != Mode::Preview) {
        platform::sound::installSoundPlayer(platform::sound::makeSdlSoundPlayer());
    }
    const int code = platform::qt::runSaverWindow(argc, argv, line, screenSaverProc);
    platform::sound::installSoundPlayer(nullptr);
    return code;
#else
    (void)argc;
    (void)argv;
#if defined(_WIN32)
    if (line.mode == Mode::Configure) {
        const std::vector<std::string> args = platform::system::programArguments(argc, argv);
        return platform::win32::runWithWin32Dialogs(platform::win32::configureOwner(args),
                                                    configure);
    }
    if (line.mode == Mode::FullScreen || line.mode == Mode::Preview || line.mode == Mode::Window) {
        return platform::win32::runSaverWindow(line, screenSaverProc);
    }
#endif
    (void)line;
    std::fprintf(stderr, "%s: this build has no display front end; use --headless\n",
                 platform::saver::programName());
    return 1;
#endif
}

} // namespace

} // namespace quorvane

using namespace quorvane;

int main(int argc, char** argv) {
    if (argc > 0) {
        platform::saver::setProgramName(argv[0]);
    }
    std::vector<std::string> args = platform::system::programArguments(argc, argv);
#if QUOR_HEADLESS_ONLY
    // The server's program has the headless mode alone: it needs no "--headless".
    platform::saver::ParseResult parsed = platform::saver::parseHeadlessCommandLine(args);
    const std::string usage = platform::saver::headlessUsageText();
#else
    const char* xscreensaver = std::getenv("XSCREENSAVER_WINDOW");
    platform::saver::ParseResult parsed =
        platform::saver::parseCommandLine(args, xscreensaver ? xscreensaver : "");
    const std::string usage = platform::saver::usageText();
#endif
    if (!parsed.commandLine) {
        std::fprintf(stderr, "%s: %s\n\n%s", platform::saver::programName(), parsed.error.c_str(),
                     usage.c_str());
        return 2;
    }
    const CommandLine& line = *parsed.commandLine;
    switch (line.mode) {
    case Mode::Help:
        std::fputs(usage.c_str(), stdout);
        return 0;
    case Mode::Password:
#if !QUOR_WITH_QT && defined(_WIN32)
        return platform::win32::changePassword(line);
#endif
        std::puts("Quorvane 3.14: a screen-saver password is not offered on this platform; "
                  "use your desktop's screen locker.");
        return 0;
    case Mode::Headless:
        return runHeadless(line.headless);
    case Mode::Window:
        setStartBiotFiles(line.windowBiots);
        return runWithDisplay(argc, argv, line);
    case Mode::Configure:
    case Mode::FullScreen:
    case Mode::Preview:
    case Mode::XScreenSaver:
        return runWithDisplay(argc, argv, line);
    }
    return 0;
}
