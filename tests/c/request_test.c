/* The caller library's requests through its C interface, from a C program,
 * in the test network: counts with statistics per host as listed, the
 * events as they come, the wire settings, and the setters' ranges. The
 * launcher is the first argument ("-": the default one). Prints each failed
 * check; the exit status is their number. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "varnel/caller_c.h"

static int failures;

static void check(int ok, const char* what, const char* detail) {
  if (ok) return;
  ++failures;
  printf("FAILED: %s%s%s\n", what, detail[0] ? ": " : "", detail);
}

/* The test network's host that never answers; outside it, an address of
 * that network, which no host answers either. */
static const char* silent_host(void) {
  const char* silent = getenv("VARNEL_SILENT_HOST");
  return silent ? silent : "10.77.0.2";
}

static varnel_request* new_request(const char* launcher, uint64_t count) {
  varnel_request* request = varnel_request_new();
  check(request != NULL, "a new request", "NULL");
  if (launcher) check(varnel_request_set_launcher(request, launcher), "set the launcher", launcher);
  check(varnel_request_set_count(request, count), "set a count", "");
  check(varnel_request_set_period_us(request, 100000), "set a period", "");
  check(varnel_request_set_timeout_ms(request, 500), "set a time-out", "");
  check(varnel_request_set_errors(request, VARNEL_ERRORS_CAPTURE), "set the errors", "");
  return request;
}

struct counted {
  int sent[4], ended[4], replies_timed;
};

static void VARNEL_CALL count_event(void* context, const varnel_event* event) {
  struct counted* counted = (struct counted*)context;
  if (event->host >= 4) return;
  if (event->kind == VARNEL_EVENT_SENT) {
    ++counted->sent[event->host];
  } else {
    ++counted->ended[event->host];
  }
  if (event->kind == VARNEL_EVENT_REPLY && event->round_trip_us != VARNEL_NO_REPLY &&
      strcmp(event->from, "127.0.0.1") == 0 && event->at_us > 0) {
    ++counted->replies_timed;
  }
}

/* Three probes each of loopback, the silent host, a name that does not
 * resolve and loopback again: one result per host as listed, each with
 * what its probes gave, and every probe's events before the call returns. */
static void check_counts(const char* launcher) {
  const char* hosts[4] = {"127.0.0.1", NULL, "nonexistent.invalid", "127.0.0.1"};
  static const varnel_host_state states[4] = {VARNEL_HOST_ANSWERED, VARNEL_HOST_NO_REPLY,
                                              VARNEL_HOST_UNRESOLVED, VARNEL_HOST_ANSWERED};
  static const uint64_t received[4] = {3, 0, 0, 3};
  struct counted counted;
  varnel_request* request = new_request(launcher, 3);
  varnel_result* result;
  size_t k;
  uint64_t probe;
  int64_t at;
  memset(&counted, 0, sizeof counted);
  hosts[1] = silent_host();
  check(varnel_request_set_events(request, count_event, &counted), "set the events", "");
  result = varnel_request_ping(request, hosts, 4);
  check(result && varnel_result_status(result) == VARNEL_OK, "a count of three",
        result ? varnel_result_error(result) : "no result");
  check(varnel_result_count(result) == 4, "one result per host as listed", "");
  for (k = 0; k < 4; ++k) {
    const uint64_t sent = states[k] == VARNEL_HOST_UNRESOLVED ? 0 : 3;
    const int alive = received[k] > 0;
    check(varnel_result_host_state(result, k) == states[k], "the host's state", hosts[k]);
    check(varnel_result_sent(result, k) == sent && varnel_result_received(result, k) == received[k],
          "sent and received", hosts[k]);
    check(varnel_result_is_alive(result, k) == alive, "alive", hosts[k]);
    check(varnel_result_loss(result, k) == (sent ? 1.0 - (double)received[k] / 3 : 0.0), "loss",
          hosts[k]);
    check(alive ? varnel_result_min_us(result, k) <= varnel_result_avg_us(result, k) &&
                      varnel_result_avg_us(result, k) <= varnel_result_max_us(result, k) &&
                      varnel_result_jitter_us(result, k) >= 0
                : varnel_result_min_us(result, k) == -1 && varnel_result_jitter_us(result, k) == -1,
          "min/avg/max and jitter", hosts[k]);
    for (probe = 0; probe < 3; ++probe) {
      const uint32_t us = varnel_result_probe_us(result, k, probe);
      check((us != VARNEL_NO_REPLY) == alive, "each probe's time", hosts[k]);
    }
    check(varnel_result_probe_us(result, k, 3) == VARNEL_NO_REPLY, "no fourth probe", hosts[k]);
    check(varnel_result_sent_at_us(result, k, &at) == (sent > 0), "the send's time", hosts[k]);
    check(varnel_result_family(result, k) ==
              (states[k] == VARNEL_HOST_UNRESOLVED ? VARNEL_FAMILY_ANY : VARNEL_FAMILY_IPV4),
          "the family pinged", hosts[k]);
    if (k == 2) continue;
    check(counted.sent[k] == 3 && counted.ended[k] == 3, "three probes' events", hosts[k]);
  }
  check(counted.replies_timed == 6, "each reply's event says who sent it and when", "");
  varnel_result_free(result);
  varnel_request_free(request);
}

/* Destination unreachable from the router, and time exceeded on the way
 * with a TTL of 1: told apart from silence, with who said it. */
static void check_icmp_errors(const char* launcher) {
  const char* unreachable = getenv("VARNEL_UNREACHABLE_HOST");
  const char* beyond = getenv("VARNEL_BEYOND_HOST");
  const char* hosts[1];
  varnel_request* request = new_request(launcher, 2);
  varnel_result* result;
  uint8_t type = 0, code = 0;
  check(unreachable && beyond, "the test network's routed hosts", "run by netns-run");
  if (!unreachable || !beyond) return;
  hosts[0] = unreachable;
  result = varnel_request_ping(request, hosts, 1);
  check(varnel_result_host_state(result, 0) == VARNEL_HOST_UNREACHABLE, "unreachable",
        result ? varnel_result_error(result) : "no result");
  check(varnel_result_icmp_error(result, 0, &type, &code) && type == 3, "its ICMP error", "");
  check(strncmp(varnel_result_icmp_from(result, 0), "10.77.0.", 8) == 0, "from the router",
        varnel_result_icmp_from(result, 0));
  varnel_result_free(result);
  hosts[0] = beyond;
  check(varnel_request_set_ttl(request, 1), "set a TTL", "");
  result = varnel_request_ping(request, hosts, 1);
  check(varnel_result_host_state(result, 0) == VARNEL_HOST_TIME_EXCEEDED, "time exceeded",
        result ? varnel_result_error(result) : "no result");
  check(varnel_result_icmp_error(result, 0, NULL, &code) && code == 0, "its ICMP error", "");
  varnel_result_free(result);
  varnel_request_free(request);
}

/* Data size, type of service and don't-fragment go out as set: loopback
 * echoes the data. On Linux, a source that is no address of this system
 * fails. */
static void check_wire(const char* launcher) {
  const char* hosts[] = {"127.0.0.1"};
  varnel_request* request = new_request(launcher, 1);
  varnel_result* result;
  check(varnel_request_set_data_bytes(request, 1000) && varnel_request_set_tos(request, 0x20) &&
            varnel_request_set_dont_fragment(request, 1) &&
            varnel_request_set_source(request, "127.0.0.1"),
        "set the wire", "");
  result = varnel_request_ping(request, hosts, 1);
  check(varnel_result_host_state(result, 0) == VARNEL_HOST_ANSWERED, "pinged as set",
        result ? varnel_result_error(result) : "no result");
  varnel_result_free(result);
#if !defined(_WIN32)
  /* Windows' ICMP service takes the source as a wish (Wine's ignores it). */
  check(varnel_request_set_source(request, "10.99.99.99"), "set a source", "");
  result = varnel_request_ping(request, hosts, 1);
  check(varnel_result_status(result) == VARNEL_E_LAUNCHER_FAILED &&
            strlen(varnel_result_launcher_errors(result)) > 0,
        "a source of another system",
        result ? varnel_status_name(varnel_result_status(result)) : "");
  varnel_result_free(result);
#endif
  varnel_request_free(request);
}

#if !defined(_WIN32)
struct refusals {
  int lost[2], refused[2];
};

static void VARNEL_CALL count_refusal(void* context, const varnel_event* event) {
  struct refusals* refusals = (struct refusals*)context;
  if (event->host >= 2 || event->kind != VARNEL_EVENT_LOST) return;
  ++refusals->lost[event->host];
  refusals->refused[event->host] += event->refused;
}

/* A send that the system refuses (the test network's broadcast address,
 * without leave to broadcast) is told as lost and refused, each round; a
 * silent host's probe is lost but not refused. Linux's: Windows' ICMP
 * service says no such thing. */
static void check_refused(const char* launcher) {
  const char* hosts[2] = {"10.77.0.255", NULL};
  struct refusals refusals;
  varnel_request* request = new_request(launcher, 2);
  varnel_result* result;
  memset(&refusals, 0, sizeof refusals);
  hosts[1] = silent_host();
  check(varnel_request_set_events(request, count_refusal, &refusals), "set the events", "");
  result = varnel_request_ping(request, hosts, 2);
  check(result && varnel_result_status(result) == VARNEL_OK, "a refused send",
        result ? varnel_result_error(result) : "no result");
  check(refusals.lost[0] == 2 && refusals.refused[0] == 2, "each refused send said so", hosts[0]);
  check(refusals.lost[1] == 2 && refusals.refused[1] == 0, "a time-out is no refusal", hosts[1]);
  varnel_result_free(result);
  varnel_request_free(request);
}
#endif

/* What no request can take is refused where it is set, leaving the request
 * as it was. */
static void check_ranges(void) {
  varnel_request* request = varnel_request_new();
  varnel_result* result;
  const char* hosts[] = {"127.0.0.1"};
  check(!varnel_request_set_count(request, 0) && !varnel_request_set_period_us(request, -1) &&
            !varnel_request_set_timeout_ms(request, -1) &&
            !varnel_request_set_interval_ms(request, 0) &&
            !varnel_request_set_interval_ms(request, 60001) &&
            !varnel_request_set_errors(request, 3) && !varnel_request_set_family(request, 3) &&
            !varnel_request_set_data_bytes(request, 65508) && !varnel_request_set_ttl(request, 0) &&
            !varnel_request_set_ttl(request, 256) && !varnel_request_set_tos(request, 256) &&
            !varnel_request_set_count(NULL, 1),
        "settings out of range", "");
  result = varnel_request_ping(NULL, hosts, 1);
  check(varnel_result_status(result) == VARNEL_E_ARGUMENT, "no request", "");
  varnel_result_free(result);
  result = varnel_request_ping(request, NULL, 1);
  check(varnel_result_status(result) == VARNEL_E_ARGUMENT, "no hosts", "");
  varnel_result_free(result);
  check(varnel_result_sent(NULL, 0) == 0 && varnel_result_min_us(NULL, 0) == -1 &&
            !varnel_result_icmp_error(NULL, 0, NULL, NULL) &&
            strcmp(varnel_result_icmp_from(NULL, 0), "") == 0,
        "a NULL result", "");
  varnel_request_free(request);
  varnel_request_free(NULL);
}

int main(int argc, char** argv) {
  const char* launcher = argc > 1 && strcmp(argv[1], "-") != 0 ? argv[1] : NULL;
  check_counts(launcher);
  check_icmp_errors(launcher);
  check_wire(launcher);
#if !defined(_WIN32)
  check_refused(launcher);
#endif
  check_ranges();
  printf("%d failed\n", failures);
  return failures;
}
