/* The caller library through its C interface, from a C program: pings
 * loopback through the launcher given as the first argument (without one,
 * or with "-", through the default launcher), reads what a stand-in
 * launcher (the second argument) does wrong, and refuses what cannot be a
 * ping. Prints each failed check; the exit status is their number. */
/* setenv and unsetenv, outside of C99 itself. */
#define _POSIX_C_SOURCE 200112L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "varnel/caller_c.h"

static int failures;

/* The detail is looked at only when the check fails, and must then be a string; an empty one
   leaves out the colon. */
static void check(int ok, const char* what, const char* detail) {
  if (ok) return;
  ++failures;
  printf("FAILED: %s%s%s\n", what, detail[0] ? ": " : "", detail);
}

/* A status with the library's reason and the launcher's exit code, which
 * tell a launcher that never started from one that ended early. */
static const char* status_said(const varnel_result* result) {
  static char said[1024];
  uint32_t code = 0;
  const int ended = varnel_result_exit_code(result, &code);
  snprintf(said, sizeof said, "%s (%s; %s 0x%lX)", varnel_status_name(varnel_result_status(result)),
           varnel_result_error(result), ended ? "exit code" : "no exit code", (unsigned long)code);
  return said;
}

/* One row of the table. The arrays have two places, so count is at most 2, and places a row leaves
   out are NULL or zero. The states are read only in rows that expect VARNEL_OK. */
struct ping_case {
  const char* name;
  const char* launcher; /* NULL: the one under test; STAND_IN: the stand-in */
  const char* hosts[2];
  size_t count;
  int32_t timeout_ms;
  /* Rows with -1 run without a limit, while 0 is a limit that has passed before the launcher can
     report. */
  int64_t limit_ms;
  /* A plain int, so that a row can also pass a number that is no mode, such as 7. */
  int errors;
  varnel_status status;
  varnel_host_state states[2]; /* when delivered */
};

/* A launcher that misbehaves as VARNEL_STAND_IN says: the first host of
 * its cases names the behaviour, and 127.0.0.1 is pinged (the library hands
 * a launcher addresses only). */
static const char STAND_IN[] = "stand-in";

/* NULL takes the variable away again. The launcher is a child process and inherits the environment
   as it stands when it is started. */
static void set_behaviour(const char* behaviour) {
#if defined(_WIN32)
  /* Given an empty value, _putenv_s removes the variable, so both systems end up in the same
     state. */
  _putenv_s("VARNEL_STAND_IN", behaviour ? behaviour : "");
#else
  if (behaviour) {
    setenv("VARNEL_STAND_IN", behaviour, 1);
  } else {
    unsetenv("VARNEL_STAND_IN");
  }
#endif
}

/* clang-format off */
static const struct ping_case cases[] = {
  {"two loopback hosts", NULL, {"127.0.0.1", "localhost"}, 2, 1000, -1,
   VARNEL_ERRORS_CAPTURE, VARNEL_OK, {VARNEL_HOST_ANSWERED, VARNEL_HOST_ANSWERED}},
  {"a name that does not resolve", NULL, {"nonexistent.invalid", "127.0.0.1"}, 2, 1000, -1,
   VARNEL_ERRORS_DISCARD, VARNEL_OK, {VARNEL_HOST_UNRESOLVED, VARNEL_HOST_ANSWERED}},
  {"only a name that does not resolve", NULL, {"nonexistent.invalid"}, 1, 100, -1,
   VARNEL_ERRORS_DISCARD, VARNEL_OK, {VARNEL_HOST_UNRESOLVED}},
  {"a host holding |", NULL, {"a|b"}, 1, 100, -1,
   VARNEL_ERRORS_DISCARD, VARNEL_E_ARGUMENT, {0}},
  {"no host", NULL, {NULL}, 0, 100, -1,
   VARNEL_ERRORS_DISCARD, VARNEL_E_ARGUMENT, {0}},
  {"a NULL host", NULL, {"127.0.0.1", NULL}, 2, 100, -1,
   VARNEL_ERRORS_DISCARD, VARNEL_E_ARGUMENT, {0}},
  {"a negative time-out", NULL, {"127.0.0.1"}, 1, -1, -1,
   VARNEL_ERRORS_DISCARD, VARNEL_E_ARGUMENT, {0}},
  {"an unknown errors mode", NULL, {"127.0.0.1"}, 1, 100, -1,
   7, VARNEL_E_ARGUMENT, {0}},
  {"no launcher", "", {"127.0.0.1"}, 1, 100, -1,
   VARNEL_ERRORS_DISCARD, VARNEL_E_NO_LAUNCHER, {0}},
  {"a launcher that is not there", "no-such-dir/varnel-launch", {"127.0.0.1"}, 1, 100, -1,
   VARNEL_ERRORS_DISCARD, VARNEL_E_NO_LAUNCHER, {0}},
  {"a launcher path that is a directory", ".", {"127.0.0.1"}, 1, 100, -1,
   VARNEL_ERRORS_DISCARD, VARNEL_E_CANNOT_START, {0}},
  {"a limit already passed", NULL, {"127.0.0.1"}, 1, 1000, 0,
   VARNEL_ERRORS_DISCARD, VARNEL_E_LIMIT, {0}},
  {"a limit beyond the clock", NULL, {"127.0.0.1"}, 1, 1000, INT64_MAX,
   VARNEL_ERRORS_DISCARD, VARNEL_OK, {VARNEL_HOST_ANSWERED}},
  {"a launcher that may not open an ICMP socket", STAND_IN, {"refuse"}, 1, 100, -1,
   VARNEL_ERRORS_PASS_THROUGH, VARNEL_E_ICMP_REFUSED, {0}},
  {"a launcher that reports, then fails", STAND_IN, {"fail"}, 1, 100, -1,
   VARNEL_ERRORS_DISCARD, VARNEL_E_LAUNCHER_FAILED, {0}},
  {"a launcher that ends without a report", STAND_IN, {"vanish"}, 1, 100, -1,
   VARNEL_ERRORS_DISCARD, VARNEL_E_NO_REPORT, {0}},
};
/* clang-format on */

static void run_case(const struct ping_case* c, const char* launcher, const char* stand_in) {
  const char* used = c->launcher == STAND_IN ? stand_in : c->launcher ? c->launcher : launcher;
  varnel_result* result;
  const int expect_delivered = c->status == VARNEL_OK;
  uint32_t exit_code = 1;
  size_t i;
  static const char* const loopback[] = {"127.0.0.1"};
  const int standing_in = c->launcher == STAND_IN;
  if (standing_in && !stand_in) return;
  if (standing_in) set_behaviour(c->hosts[0]);
  result = varnel_ping(used, standing_in ? loopback : c->hosts, c->count, c->timeout_ms,
                       c->limit_ms, c->errors);
  if (standing_in) set_behaviour(NULL);
  check(result != NULL, c->name, "no result");
  if (!result) return;
  check(varnel_result_status(result) == c->status, c->name, status_said(result));
  check(varnel_result_delivered(result) == expect_delivered, c->name, varnel_result_error(result));
  check((varnel_result_error(result)[0] == '\0') == expect_delivered, c->name,
        varnel_result_error(result));
  check(varnel_result_count(result) == (expect_delivered ? c->count : 0), c->name, "count");
  for (i = 0; expect_delivered && i < c->count; ++i) {
    const int answered = c->states[i] == VARNEL_HOST_ANSWERED;
    check(varnel_result_host_state(result, i) == c->states[i], c->name, "a host's state");
    check((varnel_result_round_trip_time(result, i) < 1000) == answered, c->name, "a time");
  }
  check(varnel_result_round_trip_time(result, c->count) == VARNEL_NO_REPLY, c->name,
        "a time beyond the hosts");
  if (c->errors == VARNEL_ERRORS_CAPTURE && expect_delivered) {
    check(varnel_result_exit_code(result, &exit_code) == 1 && exit_code == 0, c->name, "exit code");
    check(strcmp(varnel_result_launcher_errors(result), "") == 0, c->name,
          varnel_result_launcher_errors(result));
  }
  varnel_result_free(result);
}

/* Each status has its name; a value that is none has one too. */
static void check_status_names(void) {
  check(strcmp(varnel_status_name(VARNEL_OK), "VARNEL_OK") == 0, "status name", "VARNEL_OK");
  check(strcmp(varnel_status_name(VARNEL_E_ICMP_REFUSED), "VARNEL_E_ICMP_REFUSED") == 0,
        "status name", varnel_status_name(VARNEL_E_ICMP_REFUSED));
  check(strcmp(varnel_status_name(VARNEL_E_LAUNCHER_FAILED), "VARNEL_E_LAUNCHER_FAILED") == 0,
        "status name", varnel_status_name(VARNEL_E_LAUNCHER_FAILED));
  check(strcmp(varnel_status_name(VARNEL_E_NO_DESCRIPTORS), "VARNEL_E_NO_DESCRIPTORS") == 0,
        "status name", varnel_status_name(VARNEL_E_NO_DESCRIPTORS));
  /* One value below the statuses and one above them, so that both ends of the lookup are tried. */
  check(strcmp(varnel_status_name(-1), "VARNEL_E_UNKNOWN") == 0 &&
            strcmp(varnel_status_name(99), "VARNEL_E_UNKNOWN") == 0,
        "status name", "a value that is none");
}

/* More hosts than one launcher takes are swept by several, and come back
 * in order, each with its own time. */
static void check_sweep(const char* launcher) {
  /* Above VARNEL_MAX_HOSTS by construction, so one launcher can never take them all. An enum is a
     constant that C accepts as the size of a static array; a const variable is not. */
  enum { count = VARNEL_MAX_HOSTS + 44 };
  /* 16 bytes hold the longest dotted address, 15 characters, and its NUL. */
  static char names[count][16];
  const char* hosts[count];
  varnel_result* result;
  size_t i, answered = 0;
  for (i = 0; i < count; ++i) {
    snprintf(names[i], sizeof names[i], "127.0.%u.%u", (unsigned)(i / 200),
             (unsigned)(i % 200 + 1));
    hosts[i] = names[i];
  }
  result = varnel_ping(launcher, hosts, count, 1000, -1, VARNEL_ERRORS_DISCARD);
  check(result && varnel_result_status(result) == VARNEL_OK && varnel_result_count(result) == count,
        "300 hosts", result ? varnel_result_error(result) : "no result");
  for (i = 0; i < count; ++i) {
    /* Adds 1 only for a host that has both the answered state and a time. */
    answered += varnel_result_host_state(result, i) == VARNEL_HOST_ANSWERED &&
                varnel_result_round_trip_time(result, i) != VARNEL_NO_REPLY;
  }
  check(answered == count, "300 hosts", "every host answered");
  varnel_result_free(result);
}

/* Passed as the callback's context, so that check_rounds can see afterwards what take_round met.
   in_order has to start at 1, since each round can only keep it or clear it. */
struct rounds_seen {
  uint64_t next;  /* the round expected next */
  int in_order;   /* every round came in its order, each answered */
  int stop_after; /* the round after which the callback wants no more */
};

static int VARNEL_CALL take_round(void* context, uint64_t round, const varnel_result* result) {
  struct rounds_seen* seen = context;
  /* Once cleared it stays cleared, so one bad round spoils the whole run. */
  seen->in_order = seen->in_order && round == seen->next &&
                   varnel_result_status(result) == VARNEL_OK && varnel_result_count(result) == 1 &&
                   varnel_result_host_state(result, 0) == VARNEL_HOST_ANSWERED;
  ++seen->next;
  /* Nonzero asks for another round. With stop_after 2, round 0 gives 1 < 2 and goes on, round 1
     gives 2 < 2 and ends the run, leaving next at 2. */
  return (int)round + 1 < seen->stop_after;
}

/* Rounds come to the callback in order, as many as asked or until it
 * wants no more; a run without a callback is refused. */
static void check_rounds(const char* launcher) {
  static const char* const hosts[] = {"127.0.0.1"};
  struct rounds_seen counted = {0, 1, 100}, stopped = {0, 1, 2};
  varnel_result* result = varnel_ping_rounds(launcher, hosts, 1, 500, VARNEL_ERRORS_DISCARD, 10, 3,
                                             50000, take_round, &counted);
  check(
      result && varnel_result_status(result) == VARNEL_OK && counted.next == 3 && counted.in_order,
      "three rounds", result ? varnel_result_error(result) : "no result");
  varnel_result_free(result);
  result = varnel_ping_rounds(launcher, hosts, 1, 500, VARNEL_ERRORS_DISCARD, 10, 0, 50000,
                              take_round, &stopped);
  check(
      result && varnel_result_status(result) == VARNEL_OK && stopped.next == 2 && stopped.in_order,
      "rounds until the callback wants no more",
      result ? varnel_result_error(result) : "no result");
  varnel_result_free(result);
  result =
      varnel_ping_rounds(launcher, hosts, 1, 500, VARNEL_ERRORS_DISCARD, 10, 1, 50000, NULL, NULL);
  check(result && varnel_result_status(result) == VARNEL_E_ARGUMENT, "rounds without a callback",
        result ? status_said(result) : "no result");
  varnel_result_free(result);
  /* A period that the clock cannot add to a time is refused, never an
   * overflow that starts every round at once. */
  result = varnel_ping_rounds(launcher, hosts, 1, 500, VARNEL_ERRORS_DISCARD, 10, 5, INT64_MAX,
                              take_round, &counted);
  check(result && varnel_result_status(result) == VARNEL_E_ARGUMENT && counted.next == 3,
        "a period beyond the clock", result ? varnel_result_error(result) : "no result");
  varnel_result_free(result);
}

struct stopping {
  varnel_stop* stop;
  uint64_t rounds; /* handed over */
};

static int VARNEL_CALL stop_after_first(void* context, uint64_t round,
                                        const varnel_result* result) {
  struct stopping* stopping = context;
  (void)result;
  ++stopping->rounds;
  if (round == 0) varnel_stop_request(stopping->stop);
  return 1;
}

/* A stop ends the calls given it, from a callback of its own run too, and
 * a call given it once it was asked at once; a call without one runs. */
static void check_aimed_stop(const char* launcher) {
  static const char* const hosts[] = {"127.0.0.1"};
  struct stopping stopping = {varnel_stop_new(), 0};
  varnel_result* result;
  check(stopping.stop != NULL, "a new stop", "NULL");
  result =
      varnel_ping_rounds_stoppable(launcher, hosts, 1, 500, VARNEL_ERRORS_DISCARD, 10, 0, 50000,
                                   stop_after_first, &stopping, VARNEL_FAMILY_IPV4, stopping.stop);
  check(result && varnel_result_status(result) == VARNEL_E_STOPPED && stopping.rounds >= 1,
        "a run without end that its own stop ends", result ? status_said(result) : "no result");
  varnel_result_free(result);
  result = varnel_ping_stoppable(launcher, hosts, 1, 500, -1, VARNEL_ERRORS_DISCARD, 10,
                                 VARNEL_FAMILY_IPV4, stopping.stop);
  check(result && varnel_result_status(result) == VARNEL_E_STOPPED, "a call given a stop asked",
        result ? status_said(result) : "no result");
  varnel_result_free(result);
  result = varnel_ping_stoppable(launcher, hosts, 1, 500, -1, VARNEL_ERRORS_DISCARD, 10,
                                 VARNEL_FAMILY_IPV4, NULL);
  check(result && varnel_result_status(result) == VARNEL_OK, "a call without a stop",
        result ? varnel_result_error(result) : "no result");
  varnel_result_free(result);
  varnel_stop_free(stopping.stop);
}

/* Each host at the address of the family asked for, its time in
 * microseconds beside its whole milliseconds. Loopback answers IPv6 on
 * Linux; a Windows system without ICMPv6 echo (Wine's calls are stubs)
 * says so for the host, never that it gave no reply. */
static void check_families(const char* launcher) {
  static const char* const hosts[] = {"127.0.0.1", "::1"};
  static const struct {
    int family;
    varnel_host_state states[2];
  } cases[] = {
      {VARNEL_FAMILY_IPV4, {VARNEL_HOST_ANSWERED, VARNEL_HOST_UNRESOLVED}},
      {VARNEL_FAMILY_IPV6, {VARNEL_HOST_UNRESOLVED, VARNEL_HOST_ANSWERED}},
      {VARNEL_FAMILY_ANY, {VARNEL_HOST_ANSWERED, VARNEL_HOST_ANSWERED}},
  };
#if defined(_WIN32)
  const uint32_t resolution = 1000;
#else
  const uint32_t resolution = 1;
#endif
  size_t i, k;
  varnel_result* result;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    result = varnel_ping_family(launcher, hosts, 2, 1000, -1, VARNEL_ERRORS_DISCARD, 10,
                                cases[i].family);
    check(result && varnel_result_delivered(result), "ping by family",
          result ? status_said(result) : "no result");
    check(varnel_result_resolution_us(result) == resolution, "ping by family", "resolution");
    for (k = 0; k < 2; ++k) {
      const varnel_host_state state = varnel_result_host_state(result, k);
      const uint32_t us = varnel_result_round_trip_us(result, k);
      const int ipv6_not_here = k == 1 && state == VARNEL_HOST_FAMILY_NOT_PINGED;
#if defined(_WIN32)
      check(state == cases[i].states[k] ||
                (ipv6_not_here && cases[i].states[k] == VARNEL_HOST_ANSWERED),
            "ping by family", hosts[k]);
#else
      check(state == cases[i].states[k] && !ipv6_not_here, "ping by family", hosts[k]);
#endif
      check((state == VARNEL_HOST_ANSWERED) == (us != VARNEL_NO_REPLY) &&
                (us == VARNEL_NO_REPLY || us / 1000 == varnel_result_round_trip_time(result, k)),
            "microseconds beside milliseconds", hosts[k]);
      /* The address pinged, none for a host without one of the family. */
      check(strcmp(varnel_result_address(result, k),
                   state == VARNEL_HOST_UNRESOLVED ? "" : hosts[k]) == 0,
            "the address pinged", varnel_result_address(result, k));
    }
    varnel_result_free(result);
  }
  result = varnel_ping_family(launcher, hosts, 2, 1000, -1, VARNEL_ERRORS_DISCARD, 10, 3);
  check(result && varnel_result_status(result) == VARNEL_E_ARGUMENT, "a family that is none",
        result ? status_said(result) : "no result");
  varnel_result_free(result);
}

/* Asked for with a buffer too small, the path comes back cut and ended. */
static void check_default_launcher(void) {
  const char* set = getenv("VARNEL_LAUNCH");
  char whole[4096];
  char cut[4];
  const size_t length = varnel_default_launcher(whole, sizeof whole);
  /* The length is that of the whole path whatever the room, so a caller can ask for it first with
     no buffer. */
  check(varnel_default_launcher(NULL, 0) == length, "default launcher", "length without buffer");
  check(varnel_default_launcher(cut, sizeof cut) == length, "default launcher", "length when cut");
  /* Four bytes leave room for three characters and the NUL, so "/usr/bin" would come back as
     "/us". The strlen shows that the cut path is ended. */
  check(strncmp(cut, whole, sizeof cut - 1) == 0 && strlen(cut) <= sizeof cut - 1,
        "default launcher", cut);
  if (set) check(strcmp(whole, set) == 0, "default launcher is $VARNEL_LAUNCH", whole);
}

/* Without a launcher named, the default one pings. */
static void check_default_ping(void) {
  const char* hosts[] = {"127.0.0.1"};
  varnel_result* result;
  /* A length of 0 means that no launcher was found. This runs even if one was named on the command
     line, so a default one is needed as well. */
  check(varnel_default_launcher(NULL, 0) > 0, "a default launcher", "none found");
  result = varnel_ping(NULL, hosts, 1, 1000, -1, VARNEL_ERRORS_PASS_THROUGH);
  check(result && varnel_result_delivered(result), "ping through the default launcher",
        result ? varnel_result_error(result) : "no result");
  varnel_result_free(result);
}

/* The accessors take NULL as a result that holds nothing. The exit code call returns 0 and must
   leave its output alone, which the 7 shows. */
static void check_null_result(void) {
  uint32_t exit_code = 7;
  varnel_result_free(NULL);
  check(!varnel_result_delivered(NULL) && varnel_result_count(NULL) == 0 &&
            varnel_result_round_trip_time(NULL, 0) == VARNEL_NO_REPLY &&
            varnel_result_round_trip_us(NULL, 0) == VARNEL_NO_REPLY &&
            !varnel_result_exit_code(NULL, &exit_code) && exit_code == 7 &&
            strcmp(varnel_result_launcher_errors(NULL), "") == 0,
        "a NULL result", varnel_result_error(NULL));
}

int main(int argc, char** argv) {
  const char* launcher = argc > 1 && strcmp(argv[1], "-") != 0 ? argv[1] : NULL;
  const char* stand_in = argc > 2 ? argv[2] : NULL;
  size_t i;
  check(strcmp(varnel_version(), VARNEL_EXPECTED_VERSION) == 0, "version", varnel_version());
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) run_case(&cases[i], launcher, stand_in);
  check_status_names();
  check_sweep(launcher);
  check_rounds(launcher);
  check_families(launcher);
  check_aimed_stop(launcher);
  check_default_launcher();
  check_default_ping();
  check_null_result();
  printf("%d failed\n", failures);
  return failures;
}
