#include <sys/stat.h>

#include <string>

#include "platform/posix/spawn.h"
#include "platform/posix/windows_args.h"
#include "platform/shell.h"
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

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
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
  const std::string opener = FindProgram("xdg-open");
  if (opener.empty() || !(IsUri(file) || Exists(InDirectory(file, directory)))) return false;
  return SpawnDetached(opener, {"xdg-open", file}, directory);
}

}  // namespace

// Programs are executed directly, never through a shell, so nothing in the
// parameters is interpreted beyond the Windows-style argument split.
bool ShellExecuteOpen(const ShellRequest& execInfo) {
  if (!execInfo.file) return false;
  const std::string file = Utf16ToUtf8(execInfo.file);
  const std::string directoryText = execInfo.directory ? Utf16ToUtf8(execInfo.directory) : "";
  const char* directory = execInfo.directory ? directoryText.c_str() : nullptr;

  const bool isPath = file.find('/') != std::string::npos;
  const std::string program = FindProgram(isPath ? InDirectory(file, directory) : file);
  if (program.empty()) return OpenDocument(file, directory);
  std::vector<std::string> args{file};
  if (execInfo.parameters) {
    for (std::string& arg : SplitWindowsArguments(Utf16ToUtf8(execInfo.parameters))) {
      args.push_back(std::move(arg));
    }
  }
  return SpawnDetached(program, args, directory);
}

}  // namespace varnel::platform
