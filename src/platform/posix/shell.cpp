#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/say_why.h"
#include "platform/posix/spawn.h"
#include "platform/posix/windows_args.h"
#include "platform/shell.h"
#include "text/shown_text.h"
#include "text/utf.h"

namespace varnel::platform {
namespace {

bool IsUri(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) {
      return false;
    }
  }
  return true;
}

using posix::SayWhy;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// 0 when the launch can run in `directory`, else why not (errno).
int EnterableError(const char* directory) {
  struct stat st;
  if (stat(directory, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return access(directory, X_OK) == 0 ? 0 : errno;
}

// A name as the terminal that shows the line may show it: the caller's text
// must not act on that terminal.
std::string Shown(const std::string& name) { return Utf16ToUtf8(ShownText(Utf8ToUtf16(name))); }

bool Started(const std::string& what, const std::string& target, int error) {
  if (error != 0) SayWhy("cannot " + what + " " + Shown(target) + ": " + std::strerror(error));
  return error == 0;
}

// The target runs or opens in the request's working directory, so that is
// where a relative path of it is found.
std::string InDirectory(const std::string& path, const char* directory) {
  if (!directory || path.starts_with('/')) return path;
  return std::string(directory) + '/' + path;
}

// A document or URI goes to the desktop's opener, as the Windows shell hands
// it to the associated program. The opener runs in the working directory of
// the request and resolves a relative path there.
bool OpenDocument(const std::string& file, const char* directory) {
  if (!IsUri(file) && !Exists(InDirectory(file, directory))) return Started("start", file, ENOENT);
  const std::string opener = FindProgram("xdg-open");
  if (opener.empty()) {
    SayWhy("cannot open " + Shown(file) + ": xdg-open is not installed (package xdg-utils)");
    return false;
  }
  // The opener would take a name that begins with "-" for an option of its
  // own; the same file as "./-name" cannot be one.
  const std::string operand = file.starts_with('-') ? "./" + file : file;
  return Started("open", file, SpawnDetached(opener, {"xdg-open", operand}, directory));
}

}  // namespace

// Programs are executed directly, never through a shell, so nothing in the
// parameters is interpreted beyond the Windows-style argument split.
bool ShellExecuteOpen(const ShellRequest& execInfo) {
  if (!execInfo.file) {
    SayWhy("nothing to start: the binary path is empty");
    return false;
  }
  const std::string file = Utf16ToUtf8(execInfo.file);
  const std::string directoryText = execInfo.directory ? Utf16ToUtf8(execInfo.directory) : "";
  const char* directory = execInfo.directory ? directoryText.c_str() : nullptr;
  if (directory && !Started("enter", directoryText, EnterableError(directory))) return false;

  const bool isPath = file.find('/') != std::string::npos;
  const std::string program = FindProgram(isPath ? InDirectory(file, directory) : file);
  if (program.empty()) return OpenDocument(file, directory);
  std::vector<std::string> args{file};
  if (execInfo.parameters) {
    for (std::string& arg : SplitWindowsArguments(Utf16ToUtf8(execInfo.parameters))) {
      args.push_back(std::move(arg));
    }
  }
  return Started("start", file, SpawnDetached(program, args, directory));
}

}  // namespace varnel::platform
