// Runs the launcher's ping mode for real under Windows (Wine), inside the
// network namespace that netns-wine-run made, with a caller that serves a
// real message-mode named pipe.
#include <gtest/gtest.h>

#include "launcher_run.h"
#include "ping_call.h"

namespace varnel::caller {
namespace {

constexpr std::uint32_t kFailed = 0xFFFFFFFF;

std::string Launcher() {
  const std::wstring path = wintest::LauncherPath();
  return std::string(path.begin(), path.end());
}

TEST(WinPing, ReportsRoundTripTimesThroughAMessagePipe) {
  const std::vector<std::string> hosts = {"127.0.0.1", "nonexistent.invalid", "", "127.0.0.1"};
  const PingResult result = Ping(Launcher(), hosts, 1000);
  ASSERT_TRUE(result.delivered) << result.error;
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_LT(result.roundTripTimes[0], 100u);
  EXPECT_EQ(result.roundTripTimes[1], kNoReply);
  EXPECT_EQ(result.roundTripTimes[2], kNoReply);
  EXPECT_LT(result.roundTripTimes[3], 100u);
}

// The platform waits for at most 64 events at once.
TEST(WinPing, AnswersBeyond64Hosts) {
  for (int n : {65, 256}) {
    SCOPED_TRACE(n);
    std::vector<std::string> hosts;
    for (int i = 0; i < n; ++i) hosts.push_back("127.0.0." + std::to_string(i % 250 + 1));
    const auto start = std::chrono::steady_clock::now();
    const PingResult result = Ping(Launcher(), hosts, 1000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(result.delivered) << result.error;
    for (int k = 0; k < n; ++k) EXPECT_LT(result.roundTripTimes[k], 100u) << k;
    RecordProperty(
        "ms_for_" + std::to_string(n),
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  }
}

TEST(WinPing, MissingPipeFails) {
  const wintest::LauncherRun run = wintest::RunRaw(
      wintest::LauncherPath(), L"varnel-launch.exe ICMP|100|\\\\.\\pipe\\varnel-nobody|127.0.0.1|");
  EXPECT_EQ(run.exitCode, kFailed);
}

// A byte pipe has no messages: the launcher connects, is refused message
// reads and writes nothing.
TEST(WinPing, BytePipeGetsNothing) {
  const std::wstring name = L"\\\\.\\pipe\\varnel-bytes-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  OVERLAPPED connect = {};
  connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ConnectNamedPipe(pipe, &connect);
  const wintest::LauncherRun run = wintest::RunRaw(
      wintest::LauncherPath(), L"varnel-launch.exe ICMP|100|" + name + L"|127.0.0.1|");
  EXPECT_EQ(run.exitCode, kFailed);
  EXPECT_EQ(WaitForSingleObject(connect.hEvent, 0), WAIT_OBJECT_0)
      << "the launcher never opened it";
  // Whatever a client wrote stays readable after it has gone.
  DWORD available = 0;
  const BOOL peeked = PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr);
  EXPECT_TRUE(!peeked || available == 0) << available;
  CloseHandle(connect.hEvent);
  CloseHandle(pipe);
}

// A file given as the pipe opens, but it has no messages: nothing is written
// into it.
TEST(WinPing, FileGivenAsPipeIsNotWritten) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring file = std::wstring(temp) + L"varnel-not-a-pipe.txt";
  const HANDLE created =
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written;
  WriteFile(created, "keep me", 7, &written, nullptr);
  CloseHandle(created);
  const wintest::LauncherRun run = wintest::RunRaw(
      wintest::LauncherPath(), L"varnel-launch.exe ICMP|100|" + file + L"|127.0.0.1|");
  EXPECT_EQ(run.exitCode, kFailed);
  const HANDLE opened =
      CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  char content[64] = {};
  DWORD got = 0;
  ReadFile(opened, content, sizeof content, &got, nullptr);
  CloseHandle(opened);
  DeleteFileW(file.c_str());
  EXPECT_EQ(std::string(content, got), "keep me");
}

// The pipe's one instance is taken: the launcher fails at once instead of
// waiting for it.
TEST(WinPing, BusyPipeFailsAtOnce) {
  const std::wstring name = L"\\\\.\\pipe\\varnel-busy-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                       4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const HANDLE taken = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(taken, INVALID_HANDLE_VALUE);
  const ULONGLONG start = GetTickCount64();
  const wintest::LauncherRun run = wintest::RunRaw(
      wintest::LauncherPath(), L"varnel-launch.exe ICMP|100|" + name + L"|127.0.0.1|");
  EXPECT_EQ(run.exitCode, kFailed);
  EXPECT_LT(GetTickCount64() - start, 3000u);
  CloseHandle(taken);
  CloseHandle(pipe);
}

}  // namespace
}  // namespace varnel::caller
