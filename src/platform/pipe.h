#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace varnel::platform {

// The caller's pipe: a HANDLE on Windows, a socket's descriptor on Linux,
// as a type of its own.
enum class PipeHandle : std::intptr_t {};

// Opens the caller's pipe once, without waiting for a busy one.
std::optional<PipeHandle> OpenPipe(const std::u16string& pipename);

// Switches the pipe to message reads; false when the pipe has no messages
// (a byte pipe, or no pipe at all).
bool SetMessageMode(PipeHandle pipe);

// One write, which waits for the server at most a few seconds (a server
// that never reads cannot hold the launcher); false when it failed or did
// not complete by then. `bytesWritten` is what the system reports as written.
bool WritePipe(PipeHandle pipe, std::span<const std::uint8_t> message, std::uint32_t& bytesWritten);

// Waits, within the same few seconds, until the server has read the report.
void FlushPipe(PipeHandle pipe);

}  // namespace varnel::platform
