#pragma once

#include <stop_token>

#include "session.h"

// What a run prints besides its probes' lines: the summaries asked for on
// the way, -Q's reports, and what it ends with.
namespace varnel::ping_tool {

// SIGQUIT during rounds, as fping answers it: the time, then each host's
// summary so far, on standard error; the run goes on.
void PrintSummarySoFar(const Session& run);

// -Q: each report when its seconds have passed, whatever the rounds do,
// until the run ends.
void ReportOnTime(Session& run, std::stop_token stop);

// The per-host summary of -c, -C and -l, on standard error.
void PrintSummary(const Session& run);

// The result of a single round: fping's lines, the table or JSON.
void PrintHosts(const Session& run);

// The exit status of a run that ended.
int ExitStatus(const Session& run);

}  // namespace varnel::ping_tool
