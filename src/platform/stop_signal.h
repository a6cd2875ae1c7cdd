// How the engine is asked to stop on Linux: SIGINT or SIGTERM (a service manager, Ctrl+C) or an
// in-process request (the restart route). The main thread waits here; the signals are blocked in
// every thread so none of them interrupts a write, and the shutdown runs in its normal order.
#pragma once

namespace hrp::platform {

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts afterwards. Call
// first thing in main.
void BlockStopSignals();

// Waits until SIGINT or SIGTERM arrives (or RequestShutdown is called); returns the signal.
int WaitForStopSignal();

// Asks the waiting main thread to shut down cleanly, from any thread.
void RequestShutdown();

}  // namespace hrp::platform
