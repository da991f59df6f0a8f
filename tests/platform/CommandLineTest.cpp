#include "platform/saver/CommandLine.h"

#include <gtest/gtest.h>

namespace quorvane {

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

// A headless run's command line, split at blanks.
platform::saver::ParseResult parseHeadless(const std::string& line) {
    std::vector<std::string> args = {"--headless"};
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        args.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? line.size() : end + 1;
    }
    return parseCommandLine(args, "");
}

TEST(HeadlessCommandLine, LinksForTheRunAreTakenSideBySide) {
    const std::string host47(47, 'h');
    const auto parsed = parseHeadless("--name Aurora --listen 7001 --link left=127.0.0.1:7002 "
                                      "--link Bottom=" +
                                      host47 + ":65535 --link top=node2:1");
    ASSERT_TRUE(parsed.commandLine) << parsed.error;
    const auto& h = parsed.commandLine->headless;
    EXPECT_EQ(h.name, "Aurora");
    EXPECT_EQ(h.listenPort, 7001);
    ASSERT_TRUE(h.sideLinks[0]);
    EXPECT_EQ(h.sideLinks[0]->host, "127.0.0.1");
    EXPECT_EQ(h.sideLinks[0]->port, 7002);
    EXPECT_FALSE(h.sideLinks[1]);
    ASSERT_TRUE(h.sideLinks[2]);
    EXPECT_EQ(h.sideLinks[2]->port, 1);
    ASSERT_TRUE(h.sideLinks[3]) << "a side's name in any case";
    EXPECT_EQ(h.sideLinks[3]->host, host47);
    EXPECT_EQ(h.sideLinks[3]->port, 65535);
    EXPECT_TRUE(h.linksGiven());

    const auto named = parseHeadless("--name Gaia");
    ASSERT_TRUE(named.commandLine);
    EXPECT_FALSE(named.commandLine->headless.linksGiven()) << "a name alone links nothing";
    const auto listening = parseHeadless("--listen 0x265");
    ASSERT_TRUE(listening.commandLine);
    EXPECT_EQ(listening.commandLine->headless.listenPort, 613);
    EXPECT_TRUE(listening.commandLine->headless.linksGiven());
    const auto unnamed = parseCommandLine({"--headless", "--name", ""}, "");
    ASSERT_TRUE(unnamed.commandLine) << "a world's name may be empty";
    EXPECT_EQ(unnamed.commandLine->headless.name, "");
}

TEST(HeadlessCommandLine, BadLinkValuesAreRefusedNamingTheOption) {
    struct Case {
        std::string line;
        const char* says;
    };
    const Case cases[] = {
        {"--link middle=node2:7000", "--link middle=node2:7000: unknown side 'middle'"},
        {"--link left=node2:0", "the port must be a number from 1 to 65535, not '0'"},
        {"--link left=node2:65536", "not '65536'"},
        {"--link left=node2:-1", "not '-1'"},
        {"--link left=node2:seven", "not 'seven'"},
        {"--link left=node2:", "not ''"},
        {"--link left=" + std::string(48, 'h') + ":7000", "the host has 48 characters; at most 47"},
        {"--link top=a:1 --link top=b:2", "--link top=b:2: the top side is given twice"},
        {"--link top=a:1 --link TOP=b:2", "the top side is given twice"},
        {"--link rightnode2:7000", "--link needs SIDE=HOST:PORT"},
        {"--link right=node2", "--link right=node2: needs HOST:PORT after the '='"},
        {"--link right=:7000", "the host is empty"},
        {"--link left=::1:7000", "IPv4"},
        {"--link", "--link needs a value"},
        {"--listen 0", "--listen needs a port from 1 to 65535, not '0'"},
        {"--listen 65536", "--listen needs a port"},
        {"--listen port", "not 'port'"},
        {"--listen 7000 --listen 7001", "--listen is given twice"},
        {"--name " + std::string(24, 'n'), "has 24 characters; a world's name has at most 23"},
        {"--name a --name b", "--name is given twice"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseHeadless(c.line);
        EXPECT_FALSE(parsed.commandLine) << c.line;
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << c.line << ": " << parsed.error;
    }
}

TEST(HeadlessCommandLine, TheServersProgramNeedsNoHeadlessSwitch) {
    using platform::saver::parseHeadlessCommandLine;
    const auto none = parseHeadlessCommandLine({});
    ASSERT_TRUE(none.commandLine);
    EXPECT_EQ(none.commandLine->mode, Mode::Headless);
    EXPECT_EQ(none.commandLine->headless.frames, 1000);
    const auto bare = parseHeadlessCommandLine({"--seed", "5", "--link", "right=node2:7000"});
    ASSERT_TRUE(bare.commandLine) << bare.error;
    EXPECT_EQ(bare.commandLine->headless.seed, 5u);
    EXPECT_EQ(bare.commandLine->headless.sideLinks[1]->host, "node2");
    const auto switched = parseHeadlessCommandLine({"--headless", "--frames", "3"});
    ASSERT_TRUE(switched.commandLine) << switched.error;
    EXPECT_EQ(switched.commandLine->headless.frames, 3);
    EXPECT_EQ(parseHeadlessCommandLine({"--help"}).commandLine->mode, Mode::Help);
    const auto saver = parseHeadlessCommandLine({"/s"});
    EXPECT_FALSE(saver.commandLine);
    EXPECT_NE(saver.error.find("unknown headless option '/s'"), std::string::npos);
    EXPECT_NE(platform::saver::headlessUsageText().find("--link SIDE=HOST:PORT"),
              std::string::npos);
}

} // namespace

// Biot files: added in a headless run (once for each) or in a watching window, and one record of
// the population file exported.
TEST(BiotFileCommandLine, FilesToAddAndARecordToExport) {
    const auto added = parseCommandLine(
        {"--headless", "--add-biot", "a.biot", "--seed", "3", "--add-biot", "b c.biot"}, "");
    ASSERT_TRUE(added.commandLine) << added.error;
    EXPECT_EQ(added.commandLine->headless.addBiots,
              (std::vector<std::string>{"a.biot", "b c.biot"}));
    const auto exported = parseHeadless("--export-biot 499 out.biot");
    ASSERT_TRUE(exported.commandLine) << exported.error;
    ASSERT_TRUE(exported.commandLine->headless.exportBiot);
    EXPECT_EQ(exported.commandLine->headless.exportBiot->index, 499);
    EXPECT_EQ(exported.commandLine->headless.exportBiot->path, "out.biot");

    const auto watching = parseCommandLine({"--window", "800x600", "--add-biot", "x.biot"}, "");
    ASSERT_TRUE(watching.commandLine) << watching.error;
    EXPECT_EQ(watching.commandLine->mode, Mode::Window);
    EXPECT_EQ(watching.commandLine->width, 800);
    EXPECT_EQ(watching.commandLine->windowBiots, (std::vector<std::string>{"x.biot"}));
    const auto sized =
        parseCommandLine({"--window", "--add-biot", "x.biot", "--add-biot", "y"}, "");
    ASSERT_TRUE(sized.commandLine) << "the size may be left out: " << sized.error;
    EXPECT_EQ(sized.commandLine->width, 0);
    EXPECT_EQ(sized.commandLine->windowBiots, (std::vector<std::string>{"x.biot", "y"}));

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--headless", "--add-biot"}, "--add-biot needs a biot file"},
        {{"--headless", "--add-biot", ""}, "--add-biot needs a biot file"},
        {{"--headless", "--export-biot", "3"}, "--export-biot needs INDEX FILE"},
        {{"--headless", "--export-biot", "500", "x.biot"},
         "--export-biot needs a record's number from 0 to 499, not '500'"},
        {{"--headless", "--export-biot", "-1", "x.biot"}, "not '-1'"},
        {{"--headless", "--export-biot", "0", "a", "--export-biot", "1", "b"},
         "--export-biot is given twice"},
        {{"--headless", "--export-biot", "0", "a", "--add-biot", "b"}, "it takes no --dump or"},
        {{"--headless", "--dump", "a.dat", "--add-biot", "b"}, "it takes no --add-biot"},
        {{"--window", "--add-biot"}, "--add-biot needs a biot file"},
        {{"--window", "x.biot"}, "--window needs WIDTHxHEIGHT"},
        {{"--window", "800x600", "x.biot"}, "--window takes a size, such as 1280x800, and"},
        {{"--window", "800x600", "900x700"}, "not '900x700'"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseCommandLine(c.args, "");
        EXPECT_FALSE(parsed.commandLine) << c.says;
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }
}

} // namespace quorvane
