#include <windows.h>

#include "platform/pipe.h"
#include "platform/win32/wide.h"

namespace varnel::platform {
namespace {

HANDLE Handle(PipeHandle pipe) { return reinterpret_cast<HANDLE>(pipe); }

}  // namespace

// SECURITY_IDENTIFICATION: the pipe's server may learn who wrote the report
// but cannot act as the launcher.
std::optional<PipeHandle> OpenPipe(const std::u16string& pipename) {
  const HANDLE pipe =
      CreateFileW(Wide(pipename.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return std::nullopt;
  return reinterpret_cast<PipeHandle>(pipe);
}

bool SetMessageMode(PipeHandle pipe) {
  DWORD dwMode = PIPE_READMODE_MESSAGE;
  return SetNamedPipeHandleState(Handle(pipe), &dwMode, nullptr, nullptr) != FALSE;
}

bool WritePipe(PipeHandle pipe, std::span<const std::uint8_t> message, std::uint32_t& cbWritten) {
  DWORD written = 0;
  const BOOL ok = WriteFile(Handle(pipe), message.data(), static_cast<DWORD>(message.size()),
                            &written, nullptr);
  cbWritten = written;
  return ok != FALSE;
}

void FlushPipe(PipeHandle pipe) { FlushFileBuffers(Handle(pipe)); }

}  // namespace varnel::platform
