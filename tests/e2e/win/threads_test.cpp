// The library's threads under the Windows threads runtime: lookups that
// answer at once, side by side, while other threads of the program start and
// end. A lookup thread that ended before it was let go of used to hand its
// record back while it was still being torn down, and a thread started next
// then ran with another's state.
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "side_by_side.h"

namespace varnel::caller {
namespace {

TEST(WinThreads, QuickLookupsLeaveOtherThreadsWhole) {
  // The fault needs a thread held up between its end and its teardown: one
  // processor, shared with threads that never wait, makes that the rule.
  const HANDLE self = GetCurrentProcess();
  DWORD_PTR was = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(self, &was, &system));
  ASSERT_TRUE(SetProcessAffinityMask(self, was & ~(was - 1)));
  std::atomic<bool> done = false;
  std::atomic<long> joined = 0;
  std::vector<std::thread> churn;
  for (int c = 0; c < 2; ++c) {
    churn.emplace_back([&] {
      while (!done) std::thread([&] { ++joined; }).join();
    });
    churn.emplace_back([&] {
      while (!done) {
      }
    });
  }
  const std::vector<int> questions(16, 1);
  for (int round = 0; round < 400; ++round) {
    const auto answers = AnswerSideBySide<int, int>(
        questions, [](const int& question) { return question + 1; },
        std::chrono::steady_clock::now() + std::chrono::seconds(30));
    ASSERT_EQ(answers.outcome, WaitOutcome::kDone) << round;
    for (const auto& answer : answers.answers) ASSERT_EQ(answer, 2) << round;
  }
  done = true;
  for (auto& thread : churn) thread.join();
  SetProcessAffinityMask(self, was);
  EXPECT_GT(joined.load(), 0);
}

}  // namespace
}  // namespace varnel::caller
