// The caller's end of the report pipe, driven directly, for orders of events
// that a real launcher makes only now and then.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "launcher_process.h"
#include "launcher_run.h"
#include "ping/report_format.h"

namespace varnel::caller {
namespace {

// A launcher that answers at once may open the pipe, hand over its report and
// end before the caller's thread has begun to listen: the report is still
// there to read.
TEST(WinPipeServer, AReportLeftBeforeTheCallerListensIsRead) {
  StartError error;
  const auto server = ReportServer::Create(error);
  ASSERT_TRUE(server) << error.reason;
  const HANDLE client =
      CreateFileA(server->pipename().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  const std::vector<char> sent(kReportSize, '\x07');
  DWORD wrote = 0;
  ASSERT_TRUE(WriteFile(client, sent.data(), DWORD(sent.size()), &wrote, nullptr));
  CloseHandle(client);
  const std::wstring marker = wintest::MarkerPath();
  const auto ended = Process::Start(std::string(marker.begin(), marker.end()), "",
                                    LauncherErrors::kDiscard, error);
  ASSERT_TRUE(ended) << error.reason;
  ended->Wait();
  const Report report =
      server->Receive(*ended, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  EXPECT_TRUE(report.connected);
  EXPECT_EQ(report.message, std::vector<std::uint8_t>(sent.begin(), sent.end()));
}

}  // namespace
}  // namespace varnel::caller
