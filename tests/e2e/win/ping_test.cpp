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

}  // namespace
}  // namespace varnel::caller
