#ifndef VARNEL_CALLER_C_H
#define VARNEL_CALLER_C_H

/* Pings hosts through varnel-launch, for programs in any language: C types
 * only, text in UTF-8, results behind an opaque handle that the caller frees.
 * Every function may be called from any thread, and pings may run at once
 * on several threads: each starts a launcher of its own, whose standard
 * error reaches only its own call. varnel_ping blocks until the launcher has
 * ended (or the limit has passed). Times come in whole milliseconds, cut
 * down, and in microseconds as the system measured them. A function says
 * the version that added it where that is later than 0.1.0
 * (caller/exports.txt in the source lists them all). */

#include <stddef.h>
#include <stdint.h>

#include <varnel/version.h>

#if defined(_WIN32)
#define VARNEL_CALL __cdecl
#if defined(VARNEL_CALLER_C_BUILD)
#define VARNEL_API __declspec(dllexport)
#else
#define VARNEL_API __declspec(dllimport)
#endif
#else
#define VARNEL_CALL
#define VARNEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The most hosts one launcher process takes (its report has a slot for
 * each); varnel_ping sweeps more through several. */
#define VARNEL_MAX_HOSTS 256
/* The launcher's spacing of its requests, in milliseconds: varnel_ping's. */
#define VARNEL_LAUNCHER_INTERVAL_MS 10

/* The round-trip time of a host that did not answer. */
#define VARNEL_NO_REPLY 0xFFFFFFFFu

/* Where the launcher's standard error goes. */
enum {
  VARNEL_ERRORS_PASS_THROUGH = 0, /* to the caller's own standard error */
  VARNEL_ERRORS_CAPTURE = 1,      /* kept for varnel_result_launcher_errors */
  VARNEL_ERRORS_DISCARD = 2
};

/* What became of a ping, for a program to branch on (varnel_result_status);
 * varnel_result_error says it in words. New values are only ever added at
 * the end. */
typedef enum varnel_status {
  VARNEL_OK = 0,                /* a whole report arrived and the launcher succeeded */
  VARNEL_E_ARGUMENT = 1,        /* the hosts, the time-out or the errors mode cannot make a ping */
  VARNEL_E_NO_LAUNCHER = 2,     /* none was found, or none is where it was named */
  VARNEL_E_CANNOT_START = 3,    /* the launcher could not be started (the error gives the system's
                                   reason) */
  VARNEL_E_ICMP_REFUSED = 4,    /* the launcher may not open an ICMP socket */
  VARNEL_E_NO_REPORT = 5,       /* the launcher ended without a whole report */
  VARNEL_E_LIMIT = 6,           /* the launcher had not ended by the limit, and was stopped */
  VARNEL_E_LAUNCHER_FAILED = 7, /* the launcher ended with failure */
  VARNEL_E_STOPPED = 8,         /* varnel_stop_pings came first: the hosts' states say what was
                                   known by then */
  VARNEL_E_NO_DESCRIPTORS = 9   /* this process ran out of file descriptors, and a report was
                                   lost to it */
} varnel_status;

/* What became of one host of a delivered ping. */
typedef enum varnel_host_state {
  VARNEL_HOST_ANSWERED = 0,   /* its round-trip time is in the result */
  VARNEL_HOST_NO_REPLY = 1,   /* it resolved, and gave no reply within the time-out */
  VARNEL_HOST_UNRESOLVED = 2, /* its name did not resolve to an address of the family asked */
  VARNEL_HOST_NOT_SENT = 3,   /* the ping was stopped before its request was sent */
  VARNEL_HOST_FAMILY_NOT_PINGED = 4, /* IPv6, on a system whose ICMP service has no ICMPv6 echo
                                       (Windows under Wine): never a silent host */
  /* Only from varnel_request_ping, which tells these from VARNEL_HOST_NO_REPLY
   * (the other calls say VARNEL_HOST_NO_REPLY); since 0.5.0: */
  VARNEL_HOST_UNREACHABLE = 5,  /* an ICMP or ICMPv6 error other than time exceeded came instead
                                   (varnel_result_icmp_error) */
  VARNEL_HOST_TIME_EXCEEDED = 6 /* its TTL or hop limit ran out on the way */
} varnel_host_state;

/* Which address of each host is pinged (varnel_ping_family). */
enum {
  VARNEL_FAMILY_ANY = 0,  /* the first that the resolver gives, IPv4 or IPv6, as fping does */
  VARNEL_FAMILY_IPV4 = 1, /* IPv4 only: varnel_ping's choice */
  VARNEL_FAMILY_IPV6 = 2
};

typedef struct varnel_result varnel_result;

/* The version of the library that runs, as varnel/version.h's
 * VARNEL_VERSION_NUMBER gives the one a program was built with. */
VARNEL_API int VARNEL_CALL varnel_version_number(void);
/* The library's version, "MAJOR.MINOR.PATCH". */
VARNEL_API const char* VARNEL_CALL varnel_version(void);

/* The launcher that varnel_ping starts when given none: $VARNEL_LAUNCH when
 * set, else varnel-launch beside this library, else beside the running
 * program, else on PATH (on Windows only folders that PATH names by full
 * path, never the current directory). Writes
 * at most `size` bytes with the terminating NUL into `buffer` (which may be
 * NULL when `size` is 0) and returns the path's whole length, as snprintf
 * does: 0 when there is no launcher. */
VARNEL_API size_t VARNEL_CALL varnel_default_launcher(char* buffer, size_t size);

/* Pings `host_count` hosts (1 or more names or IPv4 addresses, none holding
 * "|") through `launcher` (NULL: varnel_default_launcher), each for up to
 * `timeout_ms` (0 or more; a negative one is VARNEL_E_ARGUMENT), and waits
 * for the reports while the launchers run. One launcher process takes up to
 * VARNEL_MAX_HOSTS hosts, as many as its command line holds, and sends its
 * requests 10 ms apart; more are lanes of launchers side by side that deal
 * the hosts out among them and keep that pace together, so that the
 * requests go out in the hosts' order, 10 ms apart, each host's time-out
 * running from its own send. When one launcher fails the others are
 * stopped, and the result is its failure.
 * With `limit_ms` of 0 or more the call returns by then, stopping a
 * launcher that has not ended (VARNEL_E_LIMIT; 0 stops it at once); a
 * negative `limit_ms`, or one too large for the clock, waits as long as
 * the launcher runs. `errors` is one of VARNEL_ERRORS_*. Returns NULL only
 * when memory runs out; every other failure is a result whose
 * varnel_result_status says what happened and varnel_result_error why. */
VARNEL_API varnel_result* VARNEL_CALL varnel_ping(const char* launcher, const char* const* hosts,
                                                  size_t host_count, int32_t timeout_ms,
                                                  int64_t limit_ms, int errors);

/* varnel_ping with the requests of the whole sweep `interval_ms` apart (1
 * to 60000; another is VARNEL_E_ARGUMENT) rather than the launcher's 10 ms:
 * each launcher keeps it itself, and lanes of them keep it together. The
 * process runs at most 192 launchers at once (64 on Windows); a sweep
 * with more lanes comes in waves of half as many, at the same pace. */
VARNEL_API varnel_result* VARNEL_CALL varnel_ping_interval(const char* launcher,
                                                           const char* const* hosts,
                                                           size_t host_count, int32_t timeout_ms,
                                                           int64_t limit_ms, int errors,
                                                           int32_t interval_ms);

/* varnel_ping_interval, pinging each host at the address that `family`
 * chooses (VARNEL_FAMILY_*; another is VARNEL_E_ARGUMENT). Hosts may be
 * IPv6 addresses. Since 0.3.0. */
VARNEL_API varnel_result* VARNEL_CALL varnel_ping_family(const char* launcher,
                                                         const char* const* hosts,
                                                         size_t host_count, int32_t timeout_ms,
                                                         int64_t limit_ms, int errors,
                                                         int32_t interval_ms, int family);

/* What varnel_ping_rounds hands over after each round, in the order of the
 * rounds, on the calling thread: `context` as given, the round's number
 * from 0 and its result, which lives until the callback returns (never
 * freed by the callback). Returns nonzero for the run to go on, 0 to start
 * no further round. The launchers keep their own pace: a callback that
 * takes its time never moves a send, and what comes meanwhile waits for
 * it. It may call varnel_stop_request on this run's stop. */
typedef int(VARNEL_CALL* varnel_round_callback)(void* context, uint64_t round,
                                                const varnel_result* result);

/* Pings the hosts round after round as one sweep over time, `rounds` times
 * (0: until varnel_stop_pings or the callback says no more), a round every
 * `period_us` microseconds (stretched to the time its own sends take at
 * `interval_ms`, so that rounds never send beside each other; at most 100
 * years, else VARNEL_E_ARGUMENT). Each name is
 * looked up once. Rounds start while those before still wait for their
 * replies, and one pace holds for the whole run. Launchers are bounded for
 * the whole process, over every call of every thread (by its descriptors
 * on Linux: 192 under the usual limit of 1,024; 64 on Windows); at the bound, or
 * short of descriptors while launchers of its own run, the run slows down
 * rather than failing. Returns VARNEL_OK once every round was handed over,
 * VARNEL_E_STOPPED after varnel_stop_pings (the rounds under way are
 * handed over with that status, each host's state saying what was known),
 * else the first failure, as a result like varnel_ping's; NULL only when
 * memory runs out. Since 0.2.0. */
VARNEL_API varnel_result* VARNEL_CALL
varnel_ping_rounds(const char* launcher, const char* const* hosts, size_t host_count,
                   int32_t timeout_ms, int errors, int32_t interval_ms, uint64_t rounds,
                   int64_t period_us, varnel_round_callback callback, void* context);

/* varnel_ping_rounds, pinging each host at the address that `family`
 * chooses, as varnel_ping_family. Since 0.3.0. */
VARNEL_API varnel_result* VARNEL_CALL varnel_ping_rounds_family(
    const char* launcher, const char* const* hosts, size_t host_count, int32_t timeout_ms,
    int errors, int32_t interval_ms, uint64_t rounds, int64_t period_us,
    varnel_round_callback callback, void* context, int family);

/* The status of the ping; VARNEL_E_ARGUMENT for a NULL result. */
VARNEL_API varnel_status VARNEL_CALL varnel_result_status(const varnel_result* result);
/* The status's name, "VARNEL_OK", "VARNEL_E_ICMP_REFUSED" and so on;
 * "VARNEL_E_UNKNOWN" for a value that is none. A string that lives for ever. */
VARNEL_API const char* VARNEL_CALL varnel_status_name(int status);
/* What became of host `index` of a delivered ping; VARNEL_HOST_NO_REPLY
 * for an index without a host, and for every host of a failed ping. */
VARNEL_API varnel_host_state VARNEL_CALL varnel_result_host_state(const varnel_result* result,
                                                                  size_t index);
/* 1 when a whole report arrived and the launcher succeeded, else 0:
 * varnel_result_status is VARNEL_OK. */
VARNEL_API int VARNEL_CALL varnel_result_delivered(const varnel_result* result);

/* The number of round-trip times: the host count when delivered or
 * stopped, else 0. */
VARNEL_API size_t VARNEL_CALL varnel_result_count(const varnel_result* result);

/* The address pinged for host `index`, numeric ("127.0.0.1", "::1"), or
 * "" for one that did not resolve (and for an index without a host); it
 * lives as long as the result. Since 0.4.0. */
VARNEL_API const char* VARNEL_CALL varnel_result_address(const varnel_result* result, size_t index);

/* The round-trip time in milliseconds of host `index`, VARNEL_NO_REPLY for
 * none (and for an index without a time). */
VARNEL_API uint32_t VARNEL_CALL varnel_result_round_trip_time(const varnel_result* result,
                                                              size_t index);

/* The round-trip time in microseconds of host `index`, as the system
 * measured it, VARNEL_NO_REPLY for none (and for an index without a
 * time). Since 0.3.0. */
VARNEL_API uint32_t VARNEL_CALL varnel_result_round_trip_us(const varnel_result* result,
                                                            size_t index);

/* What the times are whole multiples of, in microseconds: 1 on Linux, 1000
 * on Windows (its ICMP service's milliseconds) and from a launcher older
 * than this library. Since 0.3.0. */
VARNEL_API uint32_t VARNEL_CALL varnel_result_resolution_us(const varnel_result* result);

/* 1 with the launcher's exit code in `exit_code` (0xFFFFFFFF on Windows and
 * 255 on Linux for its failure), or 0 when it cannot be had: the launcher
 * never started, or the program's children are reaped for it. */
VARNEL_API int VARNEL_CALL varnel_result_exit_code(const varnel_result* result,
                                                   uint32_t* exit_code);

/* Why the ping failed; "" when delivered. Lives as long as the result. */
VARNEL_API const char* VARNEL_CALL varnel_result_error(const varnel_result* result);

/* What the launcher wrote to its standard error, with VARNEL_ERRORS_CAPTURE;
 * "" otherwise. Lives as long as the result. */
VARNEL_API const char* VARNEL_CALL varnel_result_launcher_errors(const varnel_result* result);

/* Frees a result; NULL is ignored. */
VARNEL_API void VARNEL_CALL varnel_result_free(varnel_result* result);

/* Stops every launcher that a varnel_ping of this process waits for, also
 * one being started at that moment, and removes the pipes they serve, for
 * a program that is being stopped: each of those calls then returns
 * VARNEL_E_STOPPED, with what was known by then. It never reaches a process that is not one of
 * those launchers, even one that took an ended launcher's PID. Safe in a signal handler on Linux
 * and in a console control handler on Windows; pings started after it run as usual. */
VARNEL_API void VARNEL_CALL varnel_stop_pings(void);

/* A stop for the calls that are given it alone: varnel_stop_request (from
 * any thread; not from a signal handler, where varnel_stop_pings is the
 * one) ends each of them as varnel_stop_pings would, VARNEL_E_STOPPED with
 * what its launchers knew, and a call given it afterwards ends at once.
 * One asked while a call's names are being looked up takes effect once they
 * are. Free it once every call given it has returned. Since 0.4.0. */
typedef struct varnel_stop varnel_stop;
/* NULL only when memory runs out. */
VARNEL_API varnel_stop* VARNEL_CALL varnel_stop_new(void);
VARNEL_API void VARNEL_CALL varnel_stop_request(varnel_stop* stop);
VARNEL_API void VARNEL_CALL varnel_stop_free(varnel_stop* stop);

/* varnel_ping_family and varnel_ping_rounds_family that `stop` (NULL: none)
 * may stop. Since 0.4.0. */
VARNEL_API varnel_result* VARNEL_CALL varnel_ping_stoppable(
    const char* launcher, const char* const* hosts, size_t host_count, int32_t timeout_ms,
    int64_t limit_ms, int errors, int32_t interval_ms, int family, const varnel_stop* stop);
VARNEL_API varnel_result* VARNEL_CALL varnel_ping_rounds_stoppable(
    const char* launcher, const char* const* hosts, size_t host_count, int32_t timeout_ms,
    int errors, int32_t interval_ms, uint64_t rounds, int64_t period_us,
    varnel_round_callback callback, void* context, int family, const varnel_stop* stop);

/* ---- Since 0.5.0: requests, statistics and events ----
 *
 * A request holds how hosts are pinged, set up once and run as often as
 * wanted, on any thread (a request being changed must not run meanwhile).
 * Each setter returns 1 when it took the value, 0 when it refused it (out
 * of range, a NULL request, or memory ran out), leaving the request as it
 * was. A new request pings each host once, a second between a host's
 * probes, for up to 1000 ms each, 10 ms between any two sends, at the
 * address of either family that the host gives (a literal as written, a
 * name at the resolver's first), with no limit, the launcher's errors
 * captured, the default launcher and the launcher's own wire settings. */
typedef struct varnel_request varnel_request;

/* What happened to one request, as its launcher told it when it happened. */
enum {
  VARNEL_EVENT_SENT = 0,       /* the request went out */
  VARNEL_EVENT_REPLY = 1,      /* its reply came */
  VARNEL_EVENT_ICMP_ERROR = 2, /* an ICMP or ICMPv6 error about it came in its place */
  VARNEL_EVENT_LOST = 3        /* it was given up: its time-out passed, or the call was stopped */
};

/* One event, valid until the callback returns. Fields are only ever added
 * at the end; the library fills the struct, a program only reads it. */
typedef struct varnel_event {
  int kind;                     /* VARNEL_EVENT_* */
  size_t host;                  /* its host's place among the hosts given */
  uint64_t probe;               /* the host's probe, from 0 */
  int64_t at_us;                /* when the launcher saw it: µs since 1970 on the system's clock */
  uint32_t round_trip_us;       /* REPLY */
  uint32_t data_bytes;          /* REPLY: the data it echoed */
  int ttl, tos;                 /* REPLY: as it came, -1 where the system does not tell */
  uint8_t icmp_type, icmp_code; /* ICMP_ERROR: ICMPv6's where `from` is IPv6 */
  const char* from;             /* REPLY, ICMP_ERROR: who sent it, numeric; "" otherwise */
  int refused;                  /* LOST: 1 where the system refused to send it, else 0 */
} varnel_event;

/* Takes each event of a call as it comes, on the calling thread, before the
 * call returns: `context` as given. The launchers keep their own pace: a
 * callback that takes its time never moves a send, and what comes
 * meanwhile waits for it. It may call varnel_stop_request on the call's
 * stop, and any function on another result; not varnel_request_ping with
 * the same request. */
typedef void(VARNEL_CALL* varnel_event_callback)(void* context, const varnel_event* event);

/* NULL only when memory runs out. */
VARNEL_API varnel_request* VARNEL_CALL varnel_request_new(void);
/* NULL is ignored. */
VARNEL_API void VARNEL_CALL varnel_request_free(varnel_request* request);

/* The launcher's path; NULL: varnel_default_launcher's, looked up per run. */
VARNEL_API int VARNEL_CALL varnel_request_set_launcher(varnel_request* request, const char* path);
/* Probes per host, from 1. */
VARNEL_API int VARNEL_CALL varnel_request_set_count(varnel_request* request, uint64_t count);
/* From one probe of a host to its next, as fping's -p: from 0 to 100 years
 * in microseconds, stretched where the hosts' sends take longer. */
VARNEL_API int VARNEL_CALL varnel_request_set_period_us(varnel_request* request, int64_t period_us);
/* How long each probe waits for its reply, from its own send: 0 or more. */
VARNEL_API int VARNEL_CALL varnel_request_set_timeout_ms(varnel_request* request,
                                                         int32_t timeout_ms);
/* Between any two sends of the call: 1 to 60000. */
VARNEL_API int VARNEL_CALL varnel_request_set_interval_ms(varnel_request* request,
                                                          int32_t interval_ms);
/* The call returns by then, as varnel_ping's `limit_ms`; negative: none. */
VARNEL_API int VARNEL_CALL varnel_request_set_limit_ms(varnel_request* request, int64_t limit_ms);
/* VARNEL_ERRORS_*. */
VARNEL_API int VARNEL_CALL varnel_request_set_errors(varnel_request* request, int errors);
/* VARNEL_FAMILY_*. */
VARNEL_API int VARNEL_CALL varnel_request_set_family(varnel_request* request, int family);
/* A stop for the runs of this request (NULL: none); it must outlive them. */
VARNEL_API int VARNEL_CALL varnel_request_set_stop(varnel_request* request,
                                                   const varnel_stop* stop);
/* The events' callback (NULL: none) and its context. */
VARNEL_API int VARNEL_CALL varnel_request_set_events(varnel_request* request,
                                                     varnel_event_callback callback, void* context);

/* How the requests go out, as fping's -S, -b, -R, -M, -H, -O and -I set
 * them. A setting that the launcher's system refuses fails the call
 * (VARNEL_E_LAUNCHER_FAILED, the launcher's errors saying why); Windows has
 * no way to choose a device. */
/* An address of this system, of either family, to send from; NULL or "":
 * the system's choice. */
VARNEL_API int VARNEL_CALL varnel_request_set_source(varnel_request* request, const char* address);
/* Data bytes per request, 0 to 65507; -1: the launcher's 32. */
VARNEL_API int VARNEL_CALL varnel_request_set_data_bytes(varnel_request* request, int32_t bytes);
/* Nonzero: the data drawn at random, once per launcher. */
VARNEL_API int VARNEL_CALL varnel_request_set_random_data(varnel_request* request, int random);
/* The TTL, or IPv6's hop limit, 1 to 255; -1: the system's. */
VARNEL_API int VARNEL_CALL varnel_request_set_ttl(varnel_request* request, int ttl);
/* The type of service, or IPv6's traffic class, 0 to 255; -1: the system's. */
VARNEL_API int VARNEL_CALL varnel_request_set_tos(varnel_request* request, int tos);
/* Nonzero: IPv4's don't-fragment bit set. */
VARNEL_API int VARNEL_CALL varnel_request_set_dont_fragment(varnel_request* request,
                                                            int dont_fragment);
/* The interface to send through, by name; NULL or "": the system's choice. */
VARNEL_API int VARNEL_CALL varnel_request_set_device(varnel_request* request, const char* name);

/* Pings each of `host_count` hosts as the request says, and returns one
 * result for them all, with the hosts in the order given (one listed twice
 * is there twice):
 * - varnel_result_host_state: ANSWERED once any probe was answered; for a
 *   host that none was, UNREACHABLE or TIME_EXCEEDED where an ICMP error
 *   came about any of its probes (the last that came says which), else
 *   NO_REPLY; UNRESOLVED, NOT_SENT and
 *   FAMILY_NOT_PINGED as varnel_ping says them;
 * - the statistics below, as varnel-ping prints them for the same probes;
 * - varnel_result_round_trip_us: the last answered probe's time.
 * Statuses are varnel_ping's: a call stopped is VARNEL_E_STOPPED with every
 * probe that had ended by then. NULL only when memory runs out. */
VARNEL_API varnel_result* VARNEL_CALL varnel_request_ping(const varnel_request* request,
                                                          const char* const* hosts,
                                                          size_t host_count);

/* What host `index`'s probes gave, in a result of any call (one of
 * varnel_ping is of one probe). For an index without a host, or a host that
 * no probe was sent to: 0 probes, 0 loss, -1 for each time. */
VARNEL_API uint64_t VARNEL_CALL varnel_result_sent(const varnel_result* result, size_t index);
VARNEL_API uint64_t VARNEL_CALL varnel_result_received(const varnel_result* result, size_t index);
/* 1 when any probe was answered. */
VARNEL_API int VARNEL_CALL varnel_result_is_alive(const varnel_result* result, size_t index);
/* Of the probes sent, the share without a reply, from 0 to 1. */
VARNEL_API double VARNEL_CALL varnel_result_loss(const varnel_result* result, size_t index);
/* The answered probes' least, mean and greatest time, in microseconds; -1
 * when none was answered. */
VARNEL_API double VARNEL_CALL varnel_result_min_us(const varnel_result* result, size_t index);
VARNEL_API double VARNEL_CALL varnel_result_avg_us(const varnel_result* result, size_t index);
VARNEL_API double VARNEL_CALL varnel_result_max_us(const varnel_result* result, size_t index);
/* The mean of |t(k) - t(k-1)| over the answered probes' times in the order
 * sent, in microseconds (icmplib's jitter); -1 with fewer than two. */
VARNEL_API double VARNEL_CALL varnel_result_jitter_us(const varnel_result* result, size_t index);
/* Probe `probe`'s time in microseconds, in the order sent;
 * VARNEL_NO_REPLY for one not answered, and from varnel_result_sent on. */
VARNEL_API uint32_t VARNEL_CALL varnel_result_probe_us(const varnel_result* result, size_t index,
                                                       uint64_t probe);
/* VARNEL_FAMILY_IPV4 or VARNEL_FAMILY_IPV6 for the address pinged;
 * VARNEL_FAMILY_ANY for a host that did not resolve. */
VARNEL_API int VARNEL_CALL varnel_result_family(const varnel_result* result, size_t index);
/* 1, with its type and code (ICMPv6's for an IPv6 host; either pointer may
 * be NULL), when an ICMP error came about host `index`'s requests: the
 * last that came. 0 otherwise. */
VARNEL_API int VARNEL_CALL varnel_result_icmp_error(const varnel_result* result, size_t index,
                                                    uint8_t* type, uint8_t* code);
/* Who sent that error, numeric; "" for none. Lives as long as the result. */
VARNEL_API const char* VARNEL_CALL varnel_result_icmp_from(const varnel_result* result,
                                                           size_t index);
/* 1, with the time its last request left in `at_us` (µs since 1970 on the
 * system's clock, as the launcher timed the send), or 0 for a host that
 * no request left for. */
VARNEL_API int VARNEL_CALL varnel_result_sent_at_us(const varnel_result* result, size_t index,
                                                    int64_t* at_us);

#ifdef __cplusplus
}
#endif

#endif
