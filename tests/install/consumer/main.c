/* The same as main.cpp, in C through the shared library, with the headers
 * named as a C program names them, and a check that the library that runs
 * is no older than the headers it was built with. */
#include <stdio.h>
#include <varnel/caller_c.h>
#include <varnel/version.h>

#if VARNEL_VERSION_NUMBER < 1000
#error "varnel/version.h gives no version"
#endif

int main(int argc, char** argv) {
  varnel_result* result = varnel_ping(NULL, (const char* const*)(argv + 1), (size_t)(argc - 1),
                                      1000, -1, VARNEL_ERRORS_PASS_THROUGH);
  int k;
  if (varnel_version_number() < VARNEL_VERSION_NUMBER) {
    fprintf(stderr, "the library is older than its headers\n");
    return 1;
  }
  if (!varnel_result_delivered(result)) {
    fprintf(stderr, "%s\n", varnel_result_error(result));
    varnel_result_free(result);
    return 1;
  }
  for (k = 0; k < argc - 1; ++k) {
    const uint32_t rtt = varnel_result_round_trip_time(result, (size_t)k);
    if (rtt == VARNEL_NO_REPLY) {
      printf("%s -\n", argv[k + 1]);
    } else {
      printf("%s %u\n", argv[k + 1], (unsigned)rtt);
    }
  }
  varnel_result_free(result);
  return 0;
}
