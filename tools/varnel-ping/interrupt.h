#pragma once

#include <chrono>

// Ctrl-C (SIGINT) during a run: the handler marks it and stops the pings
// under way; the rounds end, and what the finished ones gave is printed.
namespace varnel::ping_tool {

// From a signal handler or a console control handler.
void Interrupt();
bool Interrupted();

// Sleeps until `deadline` or an interrupt, whichever comes first.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace varnel::ping_tool
