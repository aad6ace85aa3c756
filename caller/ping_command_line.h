#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ping/report_format.h"

// The launcher's ping command line, "ICMP|timeout|pipename|host|...|", built
// from fields that it splits back into the same fields.
namespace varnel::caller {

// The most hosts one launcher run takes: its report has a slot for each.
inline constexpr std::size_t kMaxHosts = kReportSlots;

// Why `host` cannot be pinged through the launcher, or nothing when it can:
// a host that holds "|" would split into two, and a NUL byte would end the
// launcher's command line.
std::optional<std::string> HostError(const std::string& host);

// The command line, or nothing with `error` set when a host cannot be pinged
// (HostError), the pipe path could not be a field either, there are more
// hosts than the report has slots, or there is none.
std::optional<std::string> PingCommandLine(std::span<const std::string> hosts,
                                           std::int32_t timeoutMs, const std::string& pipename,
                                           std::string& error);

// How many of `hosts`, from the first, one run of `launcher` can take: at
// most kMaxHosts, and no more than a command line may hold on this system
// (one argument of 128 KiB on Linux, 32,767 UTF-16 units on Windows). At
// least one, so that a host too long for any run fails on its own.
std::size_t HostsPerRun(std::span<const std::string> hosts, const std::string& launcher);

}  // namespace varnel::caller
