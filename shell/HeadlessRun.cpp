#include "shell/HeadlessRun.h"

#include "base/RandomSource.h"
#include "links/LinkManager.h"
#include "platform/gdi/PngWriter.h"
#include "platform/system/EndingSignals.h"
#include "platform/system/System.h"
#include "platform/window/HeadlessWindow.h"
#include "settings/Settings.h"
#include "shell/SharedBiots.h"
#include "shell/WorldStartup.h"
#include "world/BiotFile.h"
#include "world/PeriodSeries.h"
#include "world/PopulationDump.h"
#include "world/World.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace quorvane {

namespace {

constexpr uint32_t watchTimer = 1;
constexpr uint32_t watchPeriodMs = 10;
constexpr int32_t statusReportSize = 800;
// After its last frame a linked world waits at most this long for the replies to the biots it
// has sent, so that its save finds each of them either accepted by the other world or back home.
constexpr uint32_t replyWaitMs = 2000;

std::unique_ptr<World> runningWorld;
int32_t lastFrame = 0;
bool ending = false; // the world has stopped for good: a signal, or its last frame
uint32_t endingAt = 0;
// The biot files' biots found no room at the first population: the run ends before its first
// frame. Set on the simulation thread.
std::atomic<bool> additionRefused{false};

// Answers the biots taken in meanwhile (another world that ends waits for that too), and says
// whether this world's own still wait for theirs.
bool biotsStillInTransit() {
    LinkManager& links = theLinkManager();
    links.sendAllOwedReplies();
    const platform::threads::ScopedLock guard(links);
    return links.biotsInTransit() > 0;
}

intptr_t headlessProcedure(platform::window::Window& window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam) {
    if (runningWorld != nullptr && theLinkManager().onWindowMessage(message, wparam, lparam)) {
        return 1;
    }
    if (message == platform::window::msgTimer && wparam == watchTimer) {
        // A signal to end is taken between frames. Pausing waits for the frame that runs, but
        // not for the period upkeep after it: the run ends once the thread waits at its gate,
        // as it does at the last frame, so that nothing of the world changes while it is saved,
        // its last row taken and its report printed.
        if (runningWorld != nullptr && !ending && platform::system::endingSignalArrived()) {
            runningWorld->pause();
            ending = true;
        }
        platform::threads::SimulationThread* thread =
            runningWorld != nullptr ? runningWorld->thread.get() : nullptr;
        const bool held = thread != nullptr && thread->held();
        const bool threadEnded =
            thread != nullptr && thread->waitForEnd(0) == platform::threads::WaitResult::Ended;
        bool done =
            runningWorld == nullptr || threadEnded ||
            (held && (ending || additionRefused.load() ||
                      (runningWorld->paused == 1 && runningWorld->frameCount >= lastFrame)));
        if (done && runningWorld != nullptr && !threadEnded) {
            // No frame runs any more, so nothing new is sent; the replies still come in here.
            const uint32_t now = platform::threads::tickCount();
            ending = true;
            if (endingAt == 0) {
                endingAt = now;
            }
            if (now - endingAt < replyWaitMs && biotsStillInTransit()) {
                return 0;
            }
        }
        if (done) {
            static_cast<platform::window::HeadlessWindow&>(window).postQuit(0);
        }
    }
    return 0;
}

// Prints the dump to standard output; a full disk or a closed pipe is an error, not a dump.
int printDump(const std::string& path) {
    // The descriptions show the biots as this user's settings would make them.
    World parameters(nullptr, nullptr);
    settings::load(parameters);
    PopulationDump dump = dumpPopulationFile(path, &parameters);
    if (!dump.ok) {
        std::fprintf(stderr, "%s: %s\n", platform::saver::programName(), dump.error.c_str());
        return 1;
    }
    errno = 0;
    if (std::fputs(dump.json.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        const int error = errno != 0 ? errno : EIO;
        std::fprintf(stderr, "%s: cannot write the dump of %s: %s\n",
                     platform::saver::programName(), path.c_str(), std::strerror(error));
        return 1;
    }
    return 0;
}

// --export-biot: 0 when the biot file was written; 1 when a file could not be read or written;
// 2 when the population file has no such record.
int exportBiot(const platform::saver::HeadlessOptions::BiotExport& wanted) {
    // The population file is the one this user's world loads and saves.
    const World home(nullptr, nullptr);
    const BiotExport done =
        exportBiotFromPopulation(home.populationPath, wanted.index, wanted.path);
    if (done.result == BiotExport::Result::Written) {
        return 0;
    }
    std::fprintf(stderr, "%s: %s\n", platform::saver::programName(), done.problem.c_str());
    return done.result == BiotExport::Result::NoSuchRecord ? 2 : 1;
}

// Saves at the end of the run and says what went wrong; false when nothing could be written.
bool saveAndReport(World& world) {
    const std::string& path = world.populationPath;
    if (!world.loadProblem.empty() && world.keepAsideBeforeSave) {
        std::fprintf(stderr, "%s: the population file %s was damaged: %s\n",
                     platform::saver::programName(), path.c_str(), world.loadProblem.c_str());
    }
    const World::SaveReport report = world.save();
    if (!report.keptAside.empty()) {
        std::fprintf(stderr, "%s: the damaged population file was kept as %s\n",
                     platform::saver::programName(), report.keptAside.c_str());
    }
    if (!report.keptEarlier.empty()) {
        std::fprintf(stderr,
                     "%s: a damaged population file was kept as %s already; it was left as "
                     "it was\n",
                     platform::saver::programName(), report.keptEarlier.c_str());
    }
    if (report.written) {
        return true;
    }
    if (world.biotCount == 0) {
        std::fprintf(stderr, "%s: the world is empty; %s was left as it was\n",
                     platform::saver::programName(), path.c_str());
        return false;
    }
    std::fprintf(stderr, "%s: cannot save the population to %s: %s\n",
                 platform::saver::programName(), path.c_str(),
                 report.problem.empty() ? "it has no place to go" : report.problem.c_str());
    return false;
}

// The links of the command line, in the link manager's terms.
RunLinks runLinksOf(const platform::saver::HeadlessOptions& options) {
    RunLinks links;
    if (options.listenPort) {
        links.listen = 1;
        links.listenPort = *options.listenPort;
    }
    for (int32_t i = 0; i < 4; ++i) {
        if (const auto& link = options.sideLinks[i]) {
            links.sideEnabled[i] = 1;
            std::snprintf(links.sideHosts[i], sizeof links.sideHosts[i], "%s", link->host.c_str());
            links.sidePorts[i] = link->port;
        }
    }
    return links;
}

// Every side's crossings over the whole run, for the end of the report: the report's own side
// lines count only the link a side has now, and none once it has ended.
std::string runCrossingLines(const World& world) {
    uint32_t entered[4];
    uint32_t exited[4];
    world.runCrossings(entered, exited);
    std::string lines;
    for (int32_t i = 0; i < 4; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "SIDE_%d_ENTERED_TOTAL=%u\nSIDE_%d_EXITED_TOTAL=%u\n", i,
                      entered[i], i, exited[i]);
        lines += line;
    }
    return lines;
}

} // namespace

int runHeadless(const platform::saver::HeadlessOptions& options) {
    if (!options.dumpPath.empty()) {
        return printDump(options.dumpPath);
    }
    if (options.exportBiot) {
        return exportBiot(*options.exportBiot);
    }
    // A biot file that cannot be added ends the run before it starts: nothing is added.
    BiotsToAdd biots = readBiotsToAdd(options.addBiots);
    if (!biots.refused.empty()) {
        for (const RefusedBiotFile& file : biots.refused) {
            std::fprintf(stderr, "%s: %s\n", platform::saver::programName(), file.line().c_str());
        }
        return 2;
    }
    // A preview-sized world never saves and never links: options that ask it to are refused.
    const bool preview =
        options.width < World::previewLimit && options.height < World::previewLimit;
    if (preview && (options.save || options.linksGiven())) {
        const bool save = options.save;
        std::fprintf(stderr,
                     "%s: a world under %dx%d is a preview, which never %s; "
                     "give --size at least %d in one direction to use %s\n",
                     platform::saver::programName(), World::previewLimit, World::previewLimit,
                     save ? "saves" : "links", World::previewLimit,
                     save ? "--save" : "--listen or --link");
        return 2;
    }
    (void)platform::system::catchEndingSignals();
    ending = false;
    endingAt = 0;
    additionRefused = false;

    if (options.seed) {
        RandomSource source; // the first construction seeds from the clock; then ours wins
        RandomSource::seed(*options.seed);
    }

    PeriodCsvWriter stats;
    if (!options.statsPath.empty() && !stats.open(options.statsPath)) {
        std::fprintf(stderr, "%s: %s\n", platform::saver::programName(), stats.error().c_str());
        return 1;
    }

    if (options.linksGiven()) {
        theLinkManager().runLinks = runLinksOf(options);
    }
    platform::window::HeadlessWindow window(options.width, options.height, headlessProcedure,
                                            platform::window::PlacementPolicy::Refuse);
    lastFrame = static_cast<int32_t>(options.frames);
    StartAddition refusal; // written before additionRefused is set, read after
    int32_t mode = options.startNew ? *options.startNew : 2;
    {
        const platform::window::WindowDC dc(window);
        startWorld(&window, runningWorld, dc.get(), mode, [&](World& world) {
            if (options.population) {
                world.population = *options.population;
            }
            if (options.name) {
                std::snprintf(world.name, sizeof world.name, "%s", options.name->c_str());
            }
            world.speed = options.speed ? *options.speed : 0;
            world.frameLimit = lastFrame;
            if (stats.isOpen()) {
                world.periodSeries.setSink(PeriodCsvWriter::sink, &stats);
            }
            addAtFirstPopulation(world, std::move(biots.records),
                                 [&refusal](World& made, const StartAddition& outcome) {
                                     if (!outcome.added) {
                                         refusal = outcome;
                                         made.frameLimit = 0; // holds before its first frame
                                         additionRefused = true;
                                     }
                                 });
        });
    }
    if (runningWorld == nullptr) {
        theLinkManager().runLinks.reset();
        std::fprintf(stderr, "%s: the world could not be started\n",
                     platform::saver::programName());
        return 1;
    }

    window.setTimer(watchTimer, watchPeriodMs);
    window.run();
    window.killTimer(watchTimer);
    if (additionRefused.load()) {
        // No frame has run: nothing is saved, drawn or reported.
        std::fprintf(stderr, "%s: %s\n", platform::saver::programName(), refusal.line().c_str());
        stopWorld(runningWorld);
        theLinkManager().runLinks.reset();
        (void)stats.close();
        theLinkManager().world = nullptr;
        return 2;
    }
    runningWorld->closePeriod();
    if (options.listenPort && theLinkManager().listenFailed != 0) {
        // The links retry quietly; a run that was asked to listen says that it could not.
        std::fprintf(stderr,
                     "%s: was not listening on port %u at the end of the run (taken by "
                     "another program, or below 1024 without the privilege)\n",
                     platform::saver::programName(), unsigned(*options.listenPort));
    }

    int code = 0;
    if (options.save && !saveAndReport(*runningWorld)) {
        code = 1;
    } else if (!options.save && !runningWorld->loadProblem.empty()) {
        std::fprintf(stderr, "%s: the population file %s was not used in full: %s\n",
                     platform::saver::programName(), runningWorld->populationPath.c_str(),
                     runningWorld->loadProblem.c_str());
    }
    std::string reason;
    if (!options.pngPath.empty() &&
        !platform::gdi::writePng(options.pngPath, window.framebuffer(), &reason)) {
        std::fprintf(stderr, "%s: cannot write the picture %s: %s\n",
                     platform::saver::programName(), options.pngPath.c_str(), reason.c_str());
        code = 1;
    }
    if (!options.quiet) {
        LinkManager& links = theLinkManager();
        if (links.world == nullptr) {
            links.world = runningWorld.get(); // a preview-sized world never starts the links
        }
        char report[statusReportSize];
        links.buildStatusReport(report, statusReportSize);
        std::string text = report;
        if (links.networkWanted()) {
            text += runCrossingLines(*runningWorld);
        }
        // The series owns standard output when it is written there.
        std::fputs(text.c_str(), options.statsPath == "-" ? stderr : stdout);
    }
    stopWorld(runningWorld);
    theLinkManager().runLinks.reset();
    if (!stats.close()) {
        std::fprintf(stderr, "%s: %s\n", platform::saver::programName(), stats.error().c_str());
        code = 1;
    }
    theLinkManager().world = nullptr;
    return code;
}

} // namespace quorvane
