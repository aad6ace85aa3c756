#pragma once

#include <chrono>

// Ctrl-C (SIGINT) during a run: the handler marks it and stops the pings
// under way; the rounds end, and what the finished ones gave is printed.
namespace varnel::ping_tool {

// From a signal handler or a console control handler. `quietly`: the run is
// being ended (SIGTERM, SIGHUP), and prints nothing more once its launchers
// are stopped.
void Interrupt(bool quietly = false);
bool Interrupted();
bool EndingQuietly();

// SIGQUIT, as fping takes it: the summary so far, and the run goes on.
// From a signal handler; the run takes the request once, at a round's end.
void AskForSummary();
bool TakeSummaryRequest();

// Sleeps until `deadline` or an interrupt, whichever comes first.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace varnel::ping_tool
