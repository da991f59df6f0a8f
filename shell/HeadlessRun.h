#pragma once
// A world without a display, for scripts, tests and benchmarks: it runs a number of frames on
// its simulation thread, then can save the population, write a picture of the screen and print
// the status report. Its window is headless, so socket notifications reach the link manager
// through the headless event loop as they would through the real one.

#include "platform/saver/CommandLine.h"

// Returns the program's exit code: 0, or 1 when a file could not be read or written.
int runHeadless(const platform::saver::HeadlessOptions& options);
