#include <windows.h>

#include "platform/pipe.h"
#include "platform/win32/wide.h"

namespace varnel::platform {
namespace {

// A server that accepts the launcher but never reads would otherwise hold
// its blocking write, and the flush after it, for good: the delivery as a
// whole gets this long.
constexpr DWORD kDeliveryMs = 5000;

ULONGLONG deliveryDeadline = 0;

HANDLE Handle(PipeHandle pipe) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(pipe));
}

DWORD MillisecondsLeft() {
  const ULONGLONG now = GetTickCount64();
  return now < deliveryDeadline ? static_cast<DWORD>(deliveryDeadline - now) : 0;
}

DWORD WINAPI Flush(void* pipe) { return FlushFileBuffers(pipe); }

}  // namespace

// SECURITY_IDENTIFICATION: the pipe's server may learn who wrote the report
// but cannot act as the launcher. FILE_FLAG_OVERLAPPED lets the write be
// given up.
std::optional<PipeHandle> OpenPipe(const std::u16string& pipename) {
  const HANDLE pipe =
      CreateFileW(Wide(pipename.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return std::nullopt;
  return PipeHandle{reinterpret_cast<std::intptr_t>(pipe)};
}

bool SetMessageMode(PipeHandle pipe) {
  DWORD dwMode = PIPE_READMODE_MESSAGE;
  return SetNamedPipeHandleState(Handle(pipe), &dwMode, nullptr, nullptr) != FALSE;
}

bool WritePipe(PipeHandle pipe, std::span<const std::uint8_t> message,
               std::uint32_t& bytesWritten) {
  deliveryDeadline = GetTickCount64() + kDeliveryMs;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD cbWritten = 0;
  BOOL ok = WriteFile(Handle(pipe), message.data(), static_cast<DWORD>(message.size()), nullptr,
                      &overlapped);
  if (ok || GetLastError() == ERROR_IO_PENDING) {
    if (!ok && WaitForSingleObject(overlapped.hEvent, MillisecondsLeft()) != WAIT_OBJECT_0) {
      CancelIoEx(Handle(pipe), &overlapped);
    }
    // Waits for a cancelled write to end too: `message` is in use until then.
    ok = GetOverlappedResult(Handle(pipe), &overlapped, &cbWritten, TRUE);
  }
  CloseHandle(overlapped.hEvent);
  bytesWritten = ok ? cbWritten : 0;
  return ok != FALSE;
}

// A flush cannot be cancelled: it runs on a thread of its own, and one that
// has not ended by the deadline is left to the end of the process.
void FlushPipe(PipeHandle pipe) {
  const HANDLE thread = CreateThread(nullptr, 0, Flush, Handle(pipe), 0, nullptr);
  if (!thread) return;
  WaitForSingleObject(thread, MillisecondsLeft());
  CloseHandle(thread);
}

}  // namespace varnel::platform
