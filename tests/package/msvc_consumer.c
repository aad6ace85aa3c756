/* A Visual Studio program's use of the Windows zip: built by clang for a
 * *-windows-msvc target and linked by lld-link against the zip's
 * varnel-caller-c.lib, with no C runtime at all. It pings 127.0.0.1
 * through the launcher beside the DLL; the exit code is 0 when the host
 * answered, else 100 and the status. */
#include <varnel/caller_c.h>

int start(void) {
  static const char* const hosts[] = {"127.0.0.1"};
  varnel_result* result = varnel_ping(NULL, hosts, 1, 1000, 60000, VARNEL_ERRORS_DISCARD);
  const int status = varnel_result_status(result);
  const int answered = varnel_result_host_state(result, 0) == VARNEL_HOST_ANSWERED;
  varnel_result_free(result);
  return status == VARNEL_OK && answered ? 0 : 100 + status;
}
