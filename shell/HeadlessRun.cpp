#include "shell/HeadlessRun.h"

#include "links/LinkManager.h"
#include "platform/gdi/PngWriter.h"
#include "platform/window/HeadlessWindow.h"
#include "settings/Settings.h"
#include "shell/WorldStartup.h"
#include "world/PeriodSeries.h"
#include "world/PopulationDump.h"
#include "world/RandomSource.h"
#include "world/World.h"

#include <cstdio>

namespace {

constexpr uint32_t watchTimer = 1;
constexpr uint32_t watchPeriodMs = 10;
constexpr int32_t statusReportSize = 800;

World* runningWorld = nullptr;
int32_t lastFrame = 0;

intptr_t headlessProcedure(platform::window::Window& window, uint32_t message, uintptr_t wparam,
                           intptr_t lparam) {
    if (runningWorld != nullptr && theLinkManager().onWindowMessage(message, wparam, lparam)) {
        return 1;
    }
    if (message == platform::window::msgTimer && wparam == watchTimer) {
        bool done = runningWorld == nullptr ||
                    (runningWorld->paused == 1 && runningWorld->frameCount >= lastFrame) ||
                    (runningWorld->thread != nullptr &&
                     runningWorld->thread->waitForEnd(0) == platform::threads::WaitResult::Ended);
        if (done) {
            static_cast<platform::window::HeadlessWindow&>(window).postQuit(0);
        }
    }
    return 0;
}

} // namespace

int runHeadless(const platform::saver::HeadlessOptions& options) {
    if (!options.dumpPath.empty()) {
        // The descriptions show the biots as this user's settings would make them.
        World parameters(nullptr, nullptr);
        settings::load(parameters);
        PopulationDump dump = dumpPopulationFile(options.dumpPath, &parameters);
        if (!dump.ok) {
            std::fprintf(stderr, "Quor31: %s\n", dump.error.c_str());
            return 1;
        }
        std::fputs(dump.json.c_str(), stdout);
        return 0;
    }

    if (options.seed) {
        RandomSource source; // the first construction seeds from the clock; then ours wins
        RandomSource::seed(*options.seed);
    }

    PeriodCsvWriter stats;
    if (!options.statsPath.empty() && !stats.open(options.statsPath)) {
        std::fprintf(stderr, "Quor31: %s\n", stats.error().c_str());
        return 1;
    }

    platform::window::HeadlessWindow window(options.width, options.height, headlessProcedure,
                                            platform::window::PlacementPolicy::Refuse);
    lastFrame = static_cast<int32_t>(options.frames);
    int32_t mode = options.startNew ? *options.startNew : 2;
    platform::gdi::DeviceContext* dc = window.getDC();
    startWorld(&window, &runningWorld, dc, mode, [&](World& world) {
        if (options.population) {
            world.population = *options.population;
        }
        world.speed = options.speed ? *options.speed : 0;
        world.frameLimit = lastFrame;
        if (stats.isOpen()) {
            world.periodSeries.setSink(PeriodCsvWriter::sink, &stats);
        }
    });
    window.releaseDC(dc);
    if (runningWorld == nullptr) {
        std::fprintf(stderr, "Quor31: the world could not be started\n");
        return 1;
    }

    window.setTimer(watchTimer, watchPeriodMs);
    window.run();
    window.killTimer(watchTimer);

    int code = 0;
    if (options.save) {
        runningWorld->save();
    }
    if (!options.pngPath.empty() &&
        !platform::gdi::writePng(options.pngPath, window.framebuffer())) {
        std::fprintf(stderr, "Quor31: cannot write the picture %s\n", options.pngPath.c_str());
        code = 1;
    }
    if (!options.quiet) {
        LinkManager& links = theLinkManager();
        if (links.world == nullptr) {
            links.world = runningWorld; // a preview-sized world never starts the links
        }
        char report[statusReportSize];
        links.buildStatusReport(report, statusReportSize);
        // The series owns standard output when it is written there.
        std::fputs(report, options.statsPath == "-" ? stderr : stdout);
    }
    stopWorld(&runningWorld);
    if (!stats.close()) {
        std::fprintf(stderr, "Quor31: %s\n", stats.error().c_str());
        code = 1;
    }
    theLinkManager().world = nullptr;
    return code;
}
