#include <chrono>
#include <string>
#include <vector>

#include "c_handles.h"
#include "varnel/ping_hosts.h"

using namespace varnel::caller;
using namespace varnel::caller::c_interface;

// Behind the handle: the call's settings, and the C callback that takes
// its events.
struct varnel_request {
  PingRequest request;
  bool defaultLauncher = true;
  std::string launcher;
  const varnel_stop* stop = nullptr;
  varnel_event_callback callback = nullptr;
  void* context = nullptr;
};

namespace {

static_assert(VARNEL_EVENT_SENT == int(PingEvent::Kind::kSent) &&
              VARNEL_EVENT_REPLY == int(PingEvent::Kind::kReply) &&
              VARNEL_EVENT_ICMP_ERROR == int(PingEvent::Kind::kIcmpError) &&
              VARNEL_EVENT_LOST == int(PingEvent::Kind::kLost));

// Sets what `set` sets on `request`, when `valid`; no exception leaves.
template <typename Set>
int Setting(varnel_request* request, bool valid, const Set& set) {
  if (!request || !valid) return 0;
  try {
    set(*request);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Microseconds since 1970 on the system's clock, for a point of the steady
// clock that the launcher's times are given on.
std::int64_t SystemMicroseconds(std::chrono::steady_clock::time_point at) {
  using namespace std::chrono;
  const auto since =
      system_clock::now() + duration_cast<system_clock::duration>(at - steady_clock::now());
  return duration_cast<microseconds>(since.time_since_epoch()).count();
}

std::uint32_t CappedMicroseconds(std::chrono::microseconds time) {
  return static_cast<std::uint32_t>(std::min<std::int64_t>(time.count(), VARNEL_NO_REPLY - 1));
}

void Tell(const varnel_request& asked, const PingEvent& event) {
  varnel_event told{};
  told.kind = static_cast<int>(event.kind);
  told.host = event.host;
  told.probe = event.round;
  told.at_us = SystemMicroseconds(event.at);
  told.round_trip_us = CappedMicroseconds(event.roundTrip);
  told.data_bytes = event.dataBytes;
  told.ttl = event.timeToLive ? *event.timeToLive : -1;
  told.tos = event.typeOfService ? *event.typeOfService : -1;
  told.icmp_type = event.icmpType;
  told.icmp_code = event.icmpCode;
  told.from = event.from.c_str();
  told.refused = event.sendRefused ? 1 : 0;
  asked.callback(asked.context, &told);
}

const Statistics* StatisticsOf(const varnel_result* result, std::size_t index) {
  if (!result || index >= result->ping.statistics.size()) return nullptr;
  return &result->ping.statistics[index];
}

template <typename Time>
double OrNone(const std::optional<Time>& time) {
  return time ? static_cast<double>(time->count()) : -1.0;
}

}  // namespace

extern "C" {

varnel_request* varnel_request_new(void) { return new (std::nothrow) varnel_request; }

void varnel_request_free(varnel_request* request) { delete request; }

int varnel_request_set_launcher(varnel_request* request, const char* path) {
  return Setting(request, true, [&](varnel_request& r) {
    r.launcher = path ? path : "";
    r.defaultLauncher = !path;
  });
}

int varnel_request_set_count(varnel_request* request, std::uint64_t count) {
  return Setting(request, count >= 1, [&](varnel_request& r) { r.request.count = count; });
}

int varnel_request_set_period_us(varnel_request* request, std::int64_t periodUs) {
  constexpr std::int64_t kLongest = 100LL * 365 * 24 * 3600 * 1'000'000;
  return Setting(request, periodUs >= 0 && periodUs <= kLongest, [&](varnel_request& r) {
    r.request.period = std::chrono::microseconds(periodUs);
  });
}

int varnel_request_set_timeout_ms(varnel_request* request, std::int32_t timeoutMs) {
  return Setting(request, timeoutMs >= 0,
                 [&](varnel_request& r) { r.request.timeoutMs = timeoutMs; });
}

int varnel_request_set_interval_ms(varnel_request* request, std::int32_t intervalMs) {
  return Setting(request, intervalMs >= 1 && intervalMs <= 60000, [&](varnel_request& r) {
    r.request.interval = std::chrono::milliseconds(intervalMs);
  });
}

int varnel_request_set_limit_ms(varnel_request* request, std::int64_t limitMs) {
  return Setting(request, true, [&](varnel_request& r) {
    r.request.limit =
        limitMs < 0 ? std::nullopt : std::optional(std::chrono::milliseconds(limitMs));
  });
}

int varnel_request_set_errors(varnel_request* request, int errors) {
  const auto chosen = ErrorsFromC(errors);
  return Setting(request, chosen.has_value(),
                 [&](varnel_request& r) { r.request.errors = *chosen; });
}

int varnel_request_set_family(varnel_request* request, int family) {
  const auto chosen = FamilyFromC(family);
  return Setting(request, chosen.has_value(),
                 [&](varnel_request& r) { r.request.family = *chosen; });
}

int varnel_request_set_stop(varnel_request* request, const varnel_stop* stop) {
  return Setting(request, true, [&](varnel_request& r) { r.stop = stop; });
}

int varnel_request_set_events(varnel_request* request, varnel_event_callback callback,
                              void* context) {
  return Setting(request, true, [&](varnel_request& r) {
    r.callback = callback;
    r.context = context;
  });
}

int varnel_request_set_source(varnel_request* request, const char* address) {
  return Setting(request, true,
                 [&](varnel_request& r) { r.request.wire.source = address ? address : ""; });
}

int varnel_request_set_data_bytes(varnel_request* request, std::int32_t bytes) {
  return Setting(request, bytes >= -1 && bytes <= 65507, [&](varnel_request& r) {
    r.request.wire.dataBytes =
        bytes < 0 ? std::nullopt : std::optional(static_cast<std::uint16_t>(bytes));
  });
}

int varnel_request_set_random_data(varnel_request* request, int random) {
  return Setting(request, true,
                 [&](varnel_request& r) { r.request.wire.randomData = random != 0; });
}

int varnel_request_set_ttl(varnel_request* request, int ttl) {
  return Setting(request, ttl == -1 || (ttl >= 1 && ttl <= 255), [&](varnel_request& r) {
    r.request.wire.timeToLive =
        ttl < 0 ? std::nullopt : std::optional(static_cast<std::uint8_t>(ttl));
  });
}

int varnel_request_set_tos(varnel_request* request, int tos) {
  return Setting(request, tos >= -1 && tos <= 255, [&](varnel_request& r) {
    r.request.wire.typeOfService =
        tos < 0 ? std::nullopt : std::optional(static_cast<std::uint8_t>(tos));
  });
}

int varnel_request_set_dont_fragment(varnel_request* request, int dontFragment) {
  return Setting(request, true,
                 [&](varnel_request& r) { r.request.wire.dontFragment = dontFragment != 0; });
}

int varnel_request_set_device(varnel_request* request, const char* name) {
  return Setting(request, true,
                 [&](varnel_request& r) { r.request.wire.device = name ? name : ""; });
}

varnel_result* varnel_request_ping(const varnel_request* request, const char* const* hosts,
                                   std::size_t hostCount) {
  return NewResult([&] {
    PingResult refused;
    refused.error = request ? HostsError(hosts, hostCount) : "request is NULL";
    if (!refused.error.empty()) return refused;
    PingRequest asked = request->request;
    asked.stop = TokenOf(request->stop);
    if (request->callback) {
      asked.events = [request](const PingEvent& event) { Tell(*request, event); };
    }
    const std::string path = request->defaultLauncher ? DefaultLauncher() : request->launcher;
    const std::vector<std::string> names(hosts, hosts + hostCount);
    return PingHosts(path, names, asked);
  });
}

std::uint64_t varnel_result_sent(const varnel_result* result, std::size_t index) {
  const Statistics* statistics = StatisticsOf(result, index);
  return statistics ? statistics->sent() : 0;
}

std::uint64_t varnel_result_received(const varnel_result* result, std::size_t index) {
  const Statistics* statistics = StatisticsOf(result, index);
  return statistics ? statistics->received() : 0;
}

int varnel_result_is_alive(const varnel_result* result, std::size_t index) {
  const Statistics* statistics = StatisticsOf(result, index);
  return statistics && statistics->isAlive() ? 1 : 0;
}

double varnel_result_loss(const varnel_result* result, std::size_t index) {
  const Statistics* statistics = StatisticsOf(result, index);
  return statistics ? statistics->loss() : 0.0;
}

double varnel_result_min_us(const varnel_result* result, std::size_t index) {
  const Statistics* statistics = StatisticsOf(result, index);
  return statistics ? OrNone(statistics->min()) : -1.0;
}

double varnel_result_avg_us(const varnel_result* result, std::size_t index) {
  const Statistics* statistics = StatisticsOf(result, index);
  return statistics ? OrNone(statistics->average()) : -1.0;
}

double varnel_result_max_us(const varnel_result* result, std::size_t index) {
  const Statistics* statistics = StatisticsOf(result, index);
  return statistics ? OrNone(statistics->max()) : -1.0;
}

double varnel_result_jitter_us(const varnel_result* result, std::size_t index) {
  const Statistics* statistics = StatisticsOf(result, index);
  return statistics ? OrNone(statistics->jitter()) : -1.0;
}

std::uint32_t varnel_result_probe_us(const varnel_result* result, std::size_t index,
                                     std::uint64_t probe) {
  if (!result || index >= result->ping.probes.size()) return VARNEL_NO_REPLY;
  const auto& probes = result->ping.probes[index];
  if (probe >= probes.size() || !probes[probe]) return VARNEL_NO_REPLY;
  return CappedMicroseconds(*probes[probe]);
}

int varnel_result_family(const varnel_result* result, std::size_t index) {
  if (!result || index >= result->ping.addresses.size()) return VARNEL_FAMILY_ANY;
  const std::string& address = result->ping.addresses[index];
  if (address.empty()) return VARNEL_FAMILY_ANY;
  return address.find(':') == std::string::npos ? VARNEL_FAMILY_IPV4 : VARNEL_FAMILY_IPV6;
}

int varnel_result_icmp_error(const varnel_result* result, std::size_t index, std::uint8_t* type,
                             std::uint8_t* code) {
  if (!result || index >= result->ping.icmpErrors.size() || !result->ping.icmpErrors[index]) {
    return 0;
  }
  if (type) *type = result->ping.icmpErrors[index]->type;
  if (code) *code = result->ping.icmpErrors[index]->code;
  return 1;
}

const char* varnel_result_icmp_from(const varnel_result* result, std::size_t index) {
  if (!result || index >= result->ping.icmpErrors.size() || !result->ping.icmpErrors[index]) {
    return "";
  }
  return result->ping.icmpErrors[index]->from.c_str();
}

int varnel_result_sent_at_us(const varnel_result* result, std::size_t index, std::int64_t* atUs) {
  if (!result || index >= result->ping.sentAt.size() || !result->ping.sentAt[index]) return 0;
  if (atUs) *atUs = SystemMicroseconds(*result->ping.sentAt[index]);
  return 1;
}

}  // extern "C"
