// Runs the launcher's ping mode for real under Windows (Wine), inside the
// network namespace that netns-wine-run made (loopback, a silent host and a
// responder that answers after known delays), with a caller that serves a
// real message-mode named pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "launcher_run.h"
#include "required_variable.h"
#include "responder/delayed_hosts.h"
#include "time_scale.h"
#include "varnel/ping_call.h"

namespace varnel::caller {
namespace {

constexpr std::uint32_t kFailed = 0xFFFFFFFF;
const std::uint32_t kScale = e2e::TimeScale();
// Loopback answers at once; the bound only tells a reply from a stray time.
const std::uint32_t kLoopbackMs = 100 * kScale;

std::string Launcher() {
  const std::wstring path = wintest::LauncherPath();
  return std::string(path.begin(), path.end());
}

std::string Environment(const char* name) {
  return varnel::e2e::RequiredVariable(name, "tests/wine/netns-wine-run");
}

TEST(WinPing, ReportsRoundTripTimesThroughAMessagePipe) {
  const std::vector<std::string> hosts = {"127.0.0.1", "nonexistent.invalid", "",
                                          Environment("VARNEL_SILENT_HOST"), "127.0.0.1"};
  const PingResult result = Ping(Launcher(), hosts, 1000);
  ASSERT_TRUE(result.delivered) << result.error;
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_LT(result.roundTripTimes[0], kLoopbackMs);
  EXPECT_EQ(result.roundTripTimes[1], kNoReply);
  EXPECT_EQ(result.roundTripTimes[2], kNoReply);
  EXPECT_EQ(result.roundTripTimes[3], kNoReply);
  EXPECT_LT(result.roundTripTimes[4], kLoopbackMs);
}

// The library asks the launcher for its extensions: IPv6 hosts go to
// Icmp6SendEcho2, and times come in the ICMP service's whole milliseconds,
// which the result says. Where the system has no ICMPv6 echo (Wine's calls
// are stubs) each IPv6 host says so, never that it gave no reply.
TEST(WinPing, Ipv6HostsArePingedOrSaidNotPingedHere) {
  const auto delayed = e2e::DelayedHosts(true);
  ASSERT_GE(delayed.size(), 2u);
  const std::vector<std::string> hosts = {"127.0.0.1", "::1", delayed[1].address,
                                          Environment("VARNEL_SILENT_HOST6")};
  const PingResult result =
      Ping(Launcher(), hosts, 1000, std::nullopt, LauncherErrors::kPassThrough, kLauncherInterval,
           AddressFamily::kAny);
  ASSERT_TRUE(result.delivered) << result.error;
  EXPECT_EQ(result.resolution, std::chrono::milliseconds(1));
  EXPECT_EQ(result.hostStates[0], HostState::kAnswered);
  EXPECT_EQ(result.roundTrips[0].count() % 1000, 0) << "whole milliseconds";
  const bool pinged = result.hostStates[1] == HostState::kAnswered;
  for (std::size_t k = 1; k < hosts.size(); ++k) {
    SCOPED_TRACE(hosts[k]);
    if (!pinged) {
      EXPECT_EQ(result.hostStates[k], HostState::kFamilyNotPinged);
      continue;
    }
    EXPECT_EQ(result.hostStates[k], k == 3 ? HostState::kNoReply : HostState::kAnswered);
  }
  if (pinged) {
    EXPECT_GE(result.roundTripTimes[2], delayed[1].delayMs);
    EXPECT_LE(result.roundTripTimes[2], delayed[1].delayMs + kLoopbackMs);
  }
  std::printf("IPv6 through the Windows ICMP service: %s\n",
              pinged ? "pinged" : "not pinged on this system");
}

// The launcher says on its standard error that it could not send to
// 0.0.0.0; the caller may take that line or drop it.
TEST(WinPing, CallerCapturesOrDiscardsTheLaunchersErrors) {
  const std::vector<std::string> hosts = {"0.0.0.0"};
  const PingResult captured =
      Ping(Launcher(), hosts, 100, std::nullopt, varnel::caller::LauncherErrors::kCapture);
  ASSERT_TRUE(captured.delivered) << captured.error;
  EXPECT_TRUE(captured.launcherErrors.starts_with("PingBatch: IcmpSendEcho2 failed with "))
      << captured.launcherErrors;
  const PingResult discarded =
      Ping(Launcher(), hosts, 100, std::nullopt, varnel::caller::LauncherErrors::kDiscard);
  ASSERT_TRUE(discarded.delivered) << discarded.error;
  EXPECT_EQ(discarded.launcherErrors, "");
}

// Each slot holds its own host's time. Wine's ICMP service times the round
// trip itself and now and then starts a send one pacing step (10 ms) late,
// so a time may read up to that much above the delay, plus what a loaded
// machine adds to the service's own scheduling. The slack stays below the
// 40 ms between the hosts' delays, so another host's time still fails
// (scaled, as netns-run scales the delays, so it stays below their gaps).
// A machine busy elsewhere can hold Wine's service back further: 74 ms late
// was seen once in 30 runs while a build ran beside them. Lateness alone is
// the machine's, so such a batch is run again, up to three times; a time
// shorter than its host's delay, which only another host's time can be,
// fails at once. Wine's service times with a millisecond clock and cuts
// the time down: 299 ms was seen for a 300 ms delay, so a time may read up
// to 2 ms short; the hosts' delays lie 30 ms and more apart. The batch as a
// whole takes its sends' pacing and one time-out, never a time-out for each
// host; a busy machine stretches Wine's pacing (5.3 s for 256 hosts with
// four busy threads on each processor), so the bound allows it twice over.
TEST(WinPing, EachSlotHoldsItsOwnHostsDelay) {
  const std::uint32_t kTimeoutMs = 600 * kScale;
  const std::uint32_t kWineSlackMs = (10 + 20) * kScale;
  const std::uint32_t kWineEarlyMs = 2 * kScale;
  const std::vector<e2e::DelayedHost> delayed = e2e::DelayedHosts();
  ASSERT_FALSE(delayed.empty());
  for (std::size_t n : {delayed.size(), std::size_t{256}}) {
    SCOPED_TRACE(n);
    for (int attempt = 1;; ++attempt) {
      const ULONGLONG start = GetTickCount64();
      const PingResult result = Ping(Launcher(), e2e::Repeated(delayed, n), kTimeoutMs);
      const ULONGLONG elapsed = GetTickCount64() - start;
      ASSERT_TRUE(result.delivered) << result.error;
      if (attempt < 3 &&
          e2e::OnlyLate(delayed, result.roundTripTimes, kTimeoutMs, kWineSlackMs, kWineEarlyMs)) {
        continue;
      }
      e2e::ExpectOwnDelays(delayed, result.roundTripTimes, kTimeoutMs, kWineSlackMs, kWineEarlyMs);
      EXPECT_LT(elapsed, 2 * (10 * n + 1000) * kScale + kTimeoutMs);
      break;
    }
  }
}

// Callers at once, each with its own pattern of silent and answering hosts:
// every one gets its own report.
TEST(WinPing, SeveralCallersAtOnce) {
  const std::string silent = Environment("VARNEL_SILENT_HOST");
  constexpr int kCallers = 4;
  std::vector<std::vector<std::string>> hosts(kCallers);
  std::vector<PingResult> results(kCallers);
  for (int c = 0; c < kCallers; ++c) {
    for (int k = 0; k < 16; ++k) hosts[c].push_back(k % kCallers == c ? silent : "127.0.0.1");
  }
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] { results[c] = Ping(Launcher(), hosts[c], 500); });
  }
  for (auto& caller : callers) caller.join();
  for (int c = 0; c < kCallers; ++c) {
    SCOPED_TRACE(c);
    ASSERT_TRUE(results[c].delivered) << results[c].error;
    for (int k = 0; k < 16; ++k) {
      if (k % kCallers == c) {
        EXPECT_EQ(results[c].roundTripTimes[k], kNoReply) << k;
      } else {
        EXPECT_LT(results[c].roundTripTimes[k], kLoopbackMs) << k;
      }
    }
  }
}

// Calls that capture the launcher's errors at once stay apart: a launcher
// that waits for a silent host holds no other call's pipe, so a quick call
// ends with its own launcher instead of with the slowest one.
TEST(WinPing, CapturingCallersAtOnceStayApart) {
  const std::vector<std::string> slow = {Environment("VARNEL_SILENT_HOST")};
  const std::vector<std::string> quick = {"127.0.0.1"};
  constexpr int kCallers = 8;
  std::vector<std::chrono::steady_clock::duration> took(kCallers);
  std::vector<PingResult> results(kCallers);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      const auto start = std::chrono::steady_clock::now();
      results[c] = Ping(Launcher(), c % 2 ? quick : slow, c % 2 ? 1000 : 6000 * kScale,
                        std::nullopt, LauncherErrors::kCapture);
      took[c] = std::chrono::steady_clock::now() - start;
    });
  }
  for (auto& caller : callers) caller.join();
  for (int c = 1; c < kCallers; c += 2) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(results[c].delivered) << results[c].error;
    EXPECT_LT(took[c], std::chrono::milliseconds(4000 * kScale))
        << "a quick call waited for a slow launcher";
  }
}

// A message pipe with `inBuffer` bytes of buffer whose server accepts the
// launcher and reads only after `readAfterMs` (never, when negative). Returns the launcher's exit
// code, how long it ran and the bytes that the server read.
struct LateServerRun {
  DWORD exitCode;
  ULONGLONG ms;
  DWORD bytesRead;
};

LateServerRun RunWithLateServer(int readAfterMs, DWORD inBuffer) {
  const std::wstring name = L"\\\\.\\pipe\\varnel-late-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(readAfterMs) + L"-" + std::to_wstring(inBuffer);
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                       kReportSize, inBuffer, 0, nullptr);
  EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
  DWORD bytesRead = 0;
  std::thread server([&] {
    ConnectNamedPipe(pipe, nullptr);
    if (readAfterMs < 0) return;
    Sleep(readAfterMs);
    char message[2 * kReportSize];
    ReadFile(pipe, message, sizeof message, &bytesRead, nullptr);
  });
  const ULONGLONG start = GetTickCount64();
  const wintest::LauncherRun run = wintest::RunRaw(
      wintest::LauncherPath(), L"varnel-launch.exe ICMP|100|" + name + L"|127.0.0.1|");
  const ULONGLONG ms = GetTickCount64() - start;
  // A launcher that never connected leaves the server waiting: connect in
  // its place (this fails harmlessly once the instance is taken).
  const HANDLE unblock = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
  server.join();
  if (unblock != INVALID_HANDLE_VALUE) CloseHandle(unblock);
  CloseHandle(pipe);
  return {run.exitCode, ms, bytesRead};
}

// A server that never reads cannot hold the launcher: its delivery gets 5 s.
// Without room in the pipe the write cannot complete and fails; with room it
// completes, and only the flush waits for the reader until it is given up.
TEST(WinPing, ServerThatNeverReadsDoesNotHoldTheLauncher) {
  struct Case {
    DWORD inBuffer;
    DWORD exitCode;
  } const cases[] = {{0, kFailed}, {kReportSize, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inBuffer);
    const LateServerRun run = RunWithLateServer(-1, c.inBuffer);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_GE(run.ms, 4000u);
    EXPECT_LT(run.ms, 15000u * kScale);
  }
}

// One that reads within that time gets its report as before.
TEST(WinPing, ServerThatReadsLateGetsItsReport) {
  for (DWORD inBuffer : {DWORD{0}, DWORD{kReportSize}}) {
    SCOPED_TRACE(inBuffer);
    const LateServerRun run = RunWithLateServer(3000, inBuffer);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.bytesRead, kReportSize);
  }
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
    // Every host answered within the time-out. How soon depends on the
    // machine's load: Wine's ICMP service took 101 ms for one loopback
    // reply among 256 while a build ran beside it.
    for (int k = 0; k < n; ++k) EXPECT_LT(result.roundTripTimes[k], 1000 * kScale) << k;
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
  EXPECT_LT(GetTickCount64() - start, 3000u * kScale);
  CloseHandle(taken);
  CloseHandle(pipe);
}

// A stop asks each launcher to hand over what it has: the host that
// answered stays answered, as on Linux, the silent one reads no reply, and
// the call returns at once rather than after the time-out.
TEST(WinPing, AStopKeepsAnAnsweredHostAnswered) {
  const std::vector<std::string> hosts = {"127.0.0.1", Environment("VARNEL_SILENT_HOST")};
  PingResult result;
  std::thread pinging([&] { result = Ping(Launcher(), hosts, 20000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000 * kScale));
  const auto stopped = std::chrono::steady_clock::now();
  StopPings();
  pinging.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5 * kScale));
  EXPECT_EQ(result.status, Status::kStopped) << result.error;
  ASSERT_EQ(result.hostStates.size(), 2u) << result.error;
  EXPECT_EQ(result.hostStates[0], HostState::kAnswered);
  EXPECT_EQ(result.hostStates[1], HostState::kNoReply);
}

// The launcher tells each request's events as they happen, through its
// pipe, as the Linux one does: the loopback host's reply long before the
// silent host's time-out, which ends its request as lost; the round comes
// after both.
TEST(WinPing, EventsComeAsTheyHappen) {
  const std::vector<std::string> hosts = {"127.0.0.1", Environment("VARNEL_SILENT_HOST")};
  struct Heard {
    PingEvent event;
    std::chrono::steady_clock::time_point at;
    bool roundCame;
  };
  std::vector<Heard> heard;
  bool roundCame = false;
  const auto start = std::chrono::steady_clock::now();
  const PingResult ended = PingRounds(
      Launcher(), hosts, 2000 * kScale, {1, std::chrono::seconds(1)},
      [&](std::uint64_t, const PingResult&) { return roundCame = true; },
      [&](const PingEvent& event) {
        heard.push_back({event, std::chrono::steady_clock::now(), roundCame});
      });
  ASSERT_EQ(ended.status, Status::kSuccess) << ended.error;
  ASSERT_EQ(heard.size(), 4u);
  using Kind = PingEvent::Kind;
  // Each host's events in order; the hosts' may interleave.
  for (std::size_t host = 0; host < hosts.size(); ++host) {
    std::vector<Kind> told;
    for (const Heard& one : heard) {
      if (one.event.host == host) told.push_back(one.event.kind);
      EXPECT_FALSE(one.roundCame);
    }
    EXPECT_EQ(told, (std::vector<Kind>{Kind::kSent, host == 0 ? Kind::kReply : Kind::kLost}))
        << hosts[host];
  }
  const auto reply =
      std::ranges::find_if(heard, [](const Heard& one) { return one.event.kind == Kind::kReply; });
  ASSERT_NE(reply, heard.end());
  EXPECT_EQ(reply->event.from, "127.0.0.1");
  EXPECT_EQ(reply->event.dataBytes, 32u);
  // Told of at once, not once the silent host's time-out had passed.
  EXPECT_LT(reply->at - start, std::chrono::milliseconds(1500 * kScale));
  EXPECT_GE(heard.back().at - start, std::chrono::milliseconds(2000 * kScale));
}

}  // namespace
}  // namespace varnel::caller
