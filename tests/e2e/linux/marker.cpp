// Records how it was started: its working directory and its arguments, each
// ended by a NUL, in the file that VARNEL_MARKER_OUT names. The file appears
// whole (written aside, then renamed), so a test never reads half of it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("VARNEL_MARKER_OUT");
  if (!out) return 2;
  char cwd[4096];
  std::string record = getcwd(cwd, sizeof cwd) ? cwd : "?";
  record += '\0';
  for (int i = 1; i < argc; ++i) record += std::string(argv[i]) + '\0';
  // Descriptors beyond stdio that the launcher let through.
  for (int fd = 3; fd < 64; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) record += "fd:" + std::to_string(fd) + '\0';
  }
  const std::string aside = std::string(out) + ".part";
  FILE* file = std::fopen(aside.c_str(), "wb");
  if (!file) return 2;
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
  return std::rename(aside.c_str(), out) == 0 ? 0 : 2;
}
