#pragma once
// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP), caught so that a run without
// a display can end at its next frame boundary, save and report, instead of dying mid-frame.
// Further signals change nothing: the ending that has begun runs to its end, save included.

namespace quorvane {

namespace platform::system {

// Installs the handlers; false when the system refused them.
bool catchEndingSignals();
// True once one of the signals has arrived since catchEndingSignals.
[[nodiscard]] bool endingSignalArrived();
// The number of the signal that arrived, or 0.
[[nodiscard]] int endingSignal();

} // namespace platform::system

} // namespace quorvane
