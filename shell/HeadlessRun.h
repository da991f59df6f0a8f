#pragma once
// A world without a display, for scripts, tests and benchmarks: it runs a number of frames on
// its simulation thread, then can save the population, write a picture of the screen and print
// the status report. Its window is headless, so socket notifications reach the link manager
// through the headless event loop as they would through the real one.

#include "platform/saver/CommandLine.h"

namespace quorvane {

// SIGTERM, SIGINT and SIGHUP end the run at the next frame boundary, as reaching the last frame
// does: it still saves, writes its picture and prints its report.
//
// Returns the program's exit code: 0; 1 when a file could not be read or written (the reason is
// on standard error, and a file that was there stays as it was); 2 when the options ask for
// what cannot be done (--save, --listen or --link in a preview-sized world).
//
// --listen and --link make the run's links the command line's alone (links/RunLinks.h); --name
// names the world for the run. Neither is written to the store.
int runHeadless(const platform::saver::HeadlessOptions& options);

} // namespace quorvane
