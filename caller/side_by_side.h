#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "detached_thread.h"

namespace varnel::caller {

// Lookups that run side by side: enough that a resolver which answers
// slowly for some questions holds up the rest little, few enough that a
// long list does not flood it.
inline constexpr std::size_t kLookupsAtOnce = 16;

// How waiting for the answers ended.
enum class WaitOutcome { kDone, kLate, kStopped };

template <typename Answer>
struct SideBySide {
  WaitOutcome outcome = WaitOutcome::kDone;
  std::vector<std::optional<Answer>> answers;  // nothing for one not answered in time
};

namespace detail {

// The questions and their answers, shared with the threads that answer
// them: one that the resolver holds past the deadline ends on its own after
// the call has returned.
template <typename Question, typename Answer>
struct SharedWork {
  std::mutex mutex;
  std::condition_variable progressed;
  std::vector<Question> questions;
  std::vector<std::optional<Answer>> answers;
  std::function<Answer(const Question&)> answer;
  std::size_t next = 0;
  std::size_t answered = 0;
};

template <typename Question, typename Answer>
void AnswerEach(const std::shared_ptr<SharedWork<Question, Answer>>& work) {
  std::unique_lock lock(work->mutex);
  while (work->next < work->questions.size()) {
    const std::size_t k = work->next++;
    const Question question = work->questions[k];
    lock.unlock();
    Answer answer = work->answer(question);
    lock.lock();
    work->answers[k] = std::move(answer);
    ++work->answered;
    work->progressed.notify_all();
  }
}

}  // namespace detail

// Answers each of `questions` with `answer` (a blocking lookup), up to
// kLookupsAtOnce at once, until all are answered (kDone), `deadline` passes
// (kLate) or `stopped` says so (kStopped; it is asked every few
// milliseconds, as a signal handler cannot wake a waiter). The answers
// given by then are kept.
template <typename Question, typename Answer>
SideBySide<Answer> AnswerSideBySide(std::vector<Question> questions,
                                    std::function<Answer(const Question&)> answer,
                                    std::chrono::steady_clock::time_point deadline,
                                    const std::function<bool()>& stopped = {}) {
  using Work = detail::SharedWork<Question, Answer>;
  auto work = std::make_shared<Work>();
  work->questions = std::move(questions);
  work->answers.resize(work->questions.size());
  work->answer = std::move(answer);
  bool spared = true;
  for (std::size_t t = 0; spared && t < std::min(kLookupsAtOnce, work->questions.size()); ++t) {
    spared = StartDetached([work] { detail::AnswerEach(work); });
  }
  if (!spared) detail::AnswerEach(work);  // no thread to spare: this one answers what is left
  SideBySide<Answer> result;
  std::unique_lock lock(work->mutex);
  while (work->answered < work->questions.size()) {
    if (stopped && stopped()) {
      result.outcome = WaitOutcome::kStopped;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      result.outcome = WaitOutcome::kLate;
      break;
    }
    work->progressed.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(5)));
  }
  result.answers = work->answers;
  return result;
}

}  // namespace varnel::caller
