#include "platform/saver/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using platform::saver::Mode;
using platform::saver::parseCommandLine;

// How XScreenSaver, its settings preview and the other saver hosts start a hack. A window named
// on the command line was handed over by another program (a settings preview): the world there is
// a preview. The host's own window (XSCREENSAVER_WINDOW) and the root window are the saver's.
TEST(HackCommandLine, TheWindowToDrawIntoFollowsTheHostsConventions) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* environment; // XSCREENSAVER_WINDOW, "" when unset
        bool root;
        uint64_t windowId;
        bool handed;
    };
    const Case cases[] = {
        {"the daemon: -root into its virtual root",
         {"-root"},
         "0x2a00007",
         false,
         0x2a00007,
         false},
        {"-root with no host window: the real root", {"-root"}, "", true, 0, false},
        {"the settings preview: a later window id wins",
         {"--root", "--window-id", "0x1200003"},
         "0x2a00007",
         false,
         0x1200003,
         true},
        {"-window-id alone, decimal", {"-window-id", "4711"}, "", false, 4711, true},
        {"a later -root wins over a window id",
         {"-window-id", "0x10", "-root"},
         "",
         true,
         0,
         false},
        {"no argument under a saver host", {}, "0x33", false, 0x33, false},
    };
    for (const Case& c : cases) {
        const auto parsed = parseCommandLine(c.args, c.environment);
        ASSERT_TRUE(parsed.commandLine) << c.what << ": " << parsed.error;
        EXPECT_EQ(parsed.commandLine->mode, Mode::XScreenSaver) << c.what;
        EXPECT_EQ(parsed.commandLine->rootWindow, c.root) << c.what;
        EXPECT_EQ(parsed.commandLine->windowId, c.windowId) << c.what;
        EXPECT_EQ(parsed.commandLine->handedWindow, c.handed) << c.what;
    }
    const auto preview = parseCommandLine({"/p", "0x51"}, "");
    ASSERT_TRUE(preview.commandLine);
    EXPECT_TRUE(preview.commandLine->handedWindow) << "the preview's window is its owner's";
}

TEST(HackCommandLine, BadWindowIdsAreReportedNotGuessed) {
    struct Case {
        std::vector<std::string> args;
        const char* environment;
    };
    const Case cases[] = {
        {{"-window-id"}, ""},
        {{"-window-id", "0"}, ""},
        {{"--root", "--window-id", "window"}, ""},
        {{"-root"}, "not-a-window"},
        {{"-root"}, "0"},
        {{}, "0x"},
        {{"-root", "-fps"}, ""},
    };
    for (const Case& c : cases) {
        const auto parsed = parseCommandLine(c.args, c.environment);
        EXPECT_FALSE(parsed.commandLine) << (c.args.empty() ? "" : c.args.back());
        EXPECT_FALSE(parsed.error.empty());
    }
}

} // namespace
