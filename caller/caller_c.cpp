#include "varnel/caller_c.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stop_token>

#include "c_handles.h"
#include "pinged.h"
#include "varnel/ping_call.h"
#include "varnel/version.h"

namespace {

using varnel::caller::LauncherErrors;
using namespace varnel::caller::c_interface;

// Why the arguments cannot make a ping, or "" when they can.
std::string ArgumentError(const char* const* hosts, std::size_t hostCount, int errors, int family) {
  if (!ErrorsFromC(errors)) return "errors must be one of VARNEL_ERRORS_*";
  if (!FamilyFromC(family)) return "family must be one of VARNEL_FAMILY_*";
  return HostsError(hosts, hostCount);
}

// The C values are the C++ ones.
using varnel::caller::HostState;
using varnel::caller::Status;
static_assert(VARNEL_OK == int(Status::kSuccess) &&
              VARNEL_E_ARGUMENT == int(Status::kBadArgument) &&
              VARNEL_E_NO_LAUNCHER == int(Status::kNoLauncher) &&
              VARNEL_E_CANNOT_START == int(Status::kCannotStart) &&
              VARNEL_E_ICMP_REFUSED == int(Status::kIcmpRefused) &&
              VARNEL_E_NO_REPORT == int(Status::kNoReport) &&
              VARNEL_E_LIMIT == int(Status::kLimitPassed) &&
              VARNEL_E_LAUNCHER_FAILED == int(Status::kLauncherFailed) &&
              VARNEL_E_STOPPED == int(Status::kStopped) &&
              VARNEL_E_NO_DESCRIPTORS == int(Status::kNoDescriptors));
static_assert(VARNEL_LAUNCHER_INTERVAL_MS == varnel::caller::kLauncherInterval.count());
static_assert(VARNEL_HOST_ANSWERED == int(HostState::kAnswered) &&
              VARNEL_HOST_NO_REPLY == int(HostState::kNoReply) &&
              VARNEL_HOST_UNRESOLVED == int(HostState::kUnresolved) &&
              VARNEL_HOST_NOT_SENT == int(HostState::kNotSent) &&
              VARNEL_HOST_FAMILY_NOT_PINGED == int(HostState::kFamilyNotPinged) &&
              VARNEL_HOST_UNREACHABLE == int(HostState::kUnreachable) &&
              VARNEL_HOST_TIME_EXCEEDED == int(HostState::kTimeExceeded));
using varnel::caller::AddressFamily;
static_assert(VARNEL_FAMILY_ANY == int(AddressFamily::kAny) &&
              VARNEL_FAMILY_IPV4 == int(AddressFamily::kIpv4) &&
              VARNEL_FAMILY_IPV6 == int(AddressFamily::kIpv6));

varnel::caller::PingResult PingFromC(const char* launcher, const char* const* hosts,
                                     std::size_t hostCount, std::int32_t timeoutMs,
                                     std::int64_t limitMs, int errors, std::int32_t intervalMs,
                                     int family, const varnel_stop* stop) {
  varnel::caller::PingResult result;
  result.error = ArgumentError(hosts, hostCount, errors, family);
  if (!result.error.empty()) return result;
  const std::string path = launcher ? launcher : varnel::caller::DefaultLauncher();
  const std::vector<std::string> names(hosts, hosts + hostCount);
  std::optional<std::chrono::milliseconds> limit;
  if (limitMs >= 0) limit = std::chrono::milliseconds(limitMs);
  return varnel::caller::Ping(path, names, timeoutMs, limit, *ErrorsFromC(errors),
                              std::chrono::milliseconds(intervalMs), *FamilyFromC(family), {},
                              TokenOf(stop));
}

}  // namespace

extern "C" {

const char* varnel_version(void) { return VARNEL_VERSION_STRING; }

int varnel_version_number(void) { return VARNEL_VERSION_NUMBER; }

std::size_t varnel_default_launcher(char* buffer, std::size_t size) {
  try {
    const std::string path = varnel::caller::DefaultLauncher();
    if (size > 0) {
      const std::size_t copied = std::min(path.size(), size - 1);
      std::memcpy(buffer, path.data(), copied);
      buffer[copied] = '\0';
    }
    return path.size();
  } catch (...) {
    if (size > 0) buffer[0] = '\0';
    return 0;
  }
}

varnel_result* varnel_ping(const char* launcher, const char* const* hosts, std::size_t hostCount,
                           std::int32_t timeoutMs, std::int64_t limitMs, int errors) {
  return varnel_ping_interval(launcher, hosts, hostCount, timeoutMs, limitMs, errors,
                              VARNEL_LAUNCHER_INTERVAL_MS);
}

varnel_result* varnel_ping_interval(const char* launcher, const char* const* hosts,
                                    std::size_t hostCount, std::int32_t timeoutMs,
                                    std::int64_t limitMs, int errors, std::int32_t intervalMs) {
  return varnel_ping_family(launcher, hosts, hostCount, timeoutMs, limitMs, errors, intervalMs,
                            VARNEL_FAMILY_IPV4);
}

varnel_result* varnel_ping_family(const char* launcher, const char* const* hosts,
                                  std::size_t hostCount, std::int32_t timeoutMs,
                                  std::int64_t limitMs, int errors, std::int32_t intervalMs,
                                  int family) {
  return varnel_ping_stoppable(launcher, hosts, hostCount, timeoutMs, limitMs, errors, intervalMs,
                               family, nullptr);
}

varnel_result* varnel_ping_stoppable(const char* launcher, const char* const* hosts,
                                     std::size_t hostCount, std::int32_t timeoutMs,
                                     std::int64_t limitMs, int errors, std::int32_t intervalMs,
                                     int family, const varnel_stop* stop) {
  return NewResult([&] {
    return PingFromC(launcher, hosts, hostCount, timeoutMs, limitMs, errors, intervalMs, family,
                     stop);
  });
}

varnel_result* varnel_ping_rounds(const char* launcher, const char* const* hosts,
                                  std::size_t hostCount, std::int32_t timeoutMs, int errors,
                                  std::int32_t intervalMs, std::uint64_t rounds,
                                  std::int64_t periodUs, varnel_round_callback callback,
                                  void* context) {
  return varnel_ping_rounds_family(launcher, hosts, hostCount, timeoutMs, errors, intervalMs,
                                   rounds, periodUs, callback, context, VARNEL_FAMILY_IPV4);
}

varnel_result* varnel_ping_rounds_family(const char* launcher, const char* const* hosts,
                                         std::size_t hostCount, std::int32_t timeoutMs, int errors,
                                         std::int32_t intervalMs, std::uint64_t rounds,
                                         std::int64_t periodUs, varnel_round_callback callback,
                                         void* context, int family) {
  return varnel_ping_rounds_stoppable(launcher, hosts, hostCount, timeoutMs, errors, intervalMs,
                                      rounds, periodUs, callback, context, family, nullptr);
}

varnel_result* varnel_ping_rounds_stoppable(const char* launcher, const char* const* hosts,
                                            std::size_t hostCount, std::int32_t timeoutMs,
                                            int errors, std::int32_t intervalMs,
                                            std::uint64_t rounds, std::int64_t periodUs,
                                            varnel_round_callback callback, void* context,
                                            int family, const varnel_stop* stop) {
  return NewResult([&] {
    varnel::caller::PingResult refused;
    refused.error = ArgumentError(hosts, hostCount, errors, family);
    if (refused.error.empty() && (!callback || periodUs < 0)) {
      refused.error = callback ? "the period must not be negative" : "callback is NULL";
    }
    if (!refused.error.empty()) return refused;
    const std::string path = launcher ? launcher : varnel::caller::DefaultLauncher();
    const std::vector<std::string> names(hosts, hosts + hostCount);
    const varnel::caller::Rounds run{rounds, std::chrono::microseconds(periodUs)};
    return varnel::caller::PingRounds(
        path, names, timeoutMs, run,
        [&](std::uint64_t round, const varnel::caller::PingResult& handed) {
          varnel_result shown{handed};
          varnel::caller::AddProbes(shown.ping);
          return callback(context, round, &shown) != 0;
        },
        *ErrorsFromC(errors), std::chrono::milliseconds(intervalMs), *FamilyFromC(family), {},
        TokenOf(stop));
  });
}

varnel_status varnel_result_status(const varnel_result* result) {
  return result ? static_cast<varnel_status>(result->ping.status) : VARNEL_E_ARGUMENT;
}

const char* varnel_status_name(int status) {
  if (status < VARNEL_OK || status > VARNEL_E_NO_DESCRIPTORS) return "VARNEL_E_UNKNOWN";
  return varnel::caller::StatusName(static_cast<varnel::caller::Status>(status));
}

varnel_host_state varnel_result_host_state(const varnel_result* result, std::size_t index) {
  if (!result || index >= result->ping.hostStates.size()) return VARNEL_HOST_NO_REPLY;
  return static_cast<varnel_host_state>(result->ping.hostStates[index]);
}

int varnel_result_delivered(const varnel_result* result) {
  return result && result->ping.delivered ? 1 : 0;
}

std::size_t varnel_result_count(const varnel_result* result) {
  return result ? result->ping.roundTripTimes.size() : 0;
}

std::uint32_t varnel_result_round_trip_time(const varnel_result* result, std::size_t index) {
  if (!result || index >= result->ping.roundTripTimes.size()) return VARNEL_NO_REPLY;
  return result->ping.roundTripTimes[index];
}

std::uint32_t varnel_result_round_trip_us(const varnel_result* result, std::size_t index) {
  if (!result || index >= result->ping.roundTrips.size() ||
      result->ping.hostStates[index] != HostState::kAnswered) {
    return VARNEL_NO_REPLY;
  }
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(result->ping.roundTrips[index].count(), VARNEL_NO_REPLY - 1));
}

std::uint32_t varnel_result_resolution_us(const varnel_result* result) {
  return result ? static_cast<std::uint32_t>(result->ping.resolution.count()) : 1000;
}

int varnel_result_exit_code(const varnel_result* result, std::uint32_t* exitCode) {
  if (!result || !result->ping.exitCode) return 0;
  if (exitCode) *exitCode = *result->ping.exitCode;
  return 1;
}

const char* varnel_result_address(const varnel_result* result, std::size_t index) {
  if (!result || index >= result->ping.addresses.size()) return "";
  return result->ping.addresses[index].c_str();
}

const char* varnel_result_error(const varnel_result* result) {
  return result ? result->ping.error.c_str() : "no result";
}

const char* varnel_result_launcher_errors(const varnel_result* result) {
  return result ? result->ping.launcherErrors.c_str() : "";
}

void varnel_result_free(varnel_result* result) { delete result; }

void varnel_stop_pings(void) { varnel::caller::StopPings(); }

varnel_stop* varnel_stop_new(void) {
  try {
    return new varnel_stop;
  } catch (...) {
    return nullptr;
  }
}

void varnel_stop_request(varnel_stop* stop) {
  if (stop) stop->source.request_stop();
}

void varnel_stop_free(varnel_stop* stop) { delete stop; }

}  // extern "C"
