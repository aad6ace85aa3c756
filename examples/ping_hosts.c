/* Pings the hosts named on its command line, at most a second each, and
 * prints one line per host: its round-trip time in microseconds, or why
 * there is none.
 *
 *   ping-hosts HOST...
 *
 * The library starts varnel-launch (the one beside it, VARNEL_LAUNCH, or
 * the first on PATH), which sends the requests; this program needs no
 * privilege of its own. Build it with CMake (CMakeLists.txt beside this
 * file) or with pkg-config:
 *
 *   cc ping_hosts.c $(pkg-config --cflags --libs varnel-caller-c) -o ping-hosts
 */
#include <stdio.h>
#include <varnel/caller_c.h>

static const char* Why(varnel_host_state state) {
  switch (state) {
    case VARNEL_HOST_NO_REPLY:
      return "no reply";
    case VARNEL_HOST_UNRESOLVED:
      return "cannot resolve";
    case VARNEL_HOST_NOT_SENT:
      return "not sent";
    case VARNEL_HOST_FAMILY_NOT_PINGED:
      return "its family is not pinged here";
    default:
      return "?";
  }
}

int main(int argc, char** argv) {
  const size_t count = (size_t)(argc - 1);
  size_t k;
  int status = 0;
  /* No limit (-1): the call ends when every host has answered or timed out. */
  varnel_result* result = varnel_ping(NULL, (const char* const*)(argv + 1), count, 1000, -1,
                                      VARNEL_ERRORS_PASS_THROUGH);
  if (!result) {
    fprintf(stderr, "out of memory\n");
    return 2;
  }
  if (!varnel_result_delivered(result)) {
    /* The ping as a whole failed: the status to branch on, the words to show. */
    fprintf(stderr, "%s: %s\n", varnel_status_name(varnel_result_status(result)),
            varnel_result_error(result));
    varnel_result_free(result);
    return 2;
  }
  for (k = 0; k < count; ++k) {
    const varnel_host_state state = varnel_result_host_state(result, k);
    if (state == VARNEL_HOST_ANSWERED) {
      printf("%s %u us\n", argv[k + 1], (unsigned)varnel_result_round_trip_us(result, k));
    } else {
      printf("%s %s\n", argv[k + 1], Why(state));
      status = 1;
    }
  }
  varnel_result_free(result);
  return status;
}
