#pragma once

// How the demo client learns that it should end: SIGTERM/SIGINT on POSIX, console
// control events (Ctrl+C, Ctrl+Break, closing the console) on Windows.
namespace korv {

// Before any thread starts, so that only WaitForStopSignal sees the signals.
void PrepareStopSignals();
// Blocks until a stop arrives; returns its number as a POSIX signal (2 or 15).
int WaitForStopSignal();

}  // namespace korv
