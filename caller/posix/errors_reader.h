#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "poll_until.h"

namespace varnel::caller {

// Reads the launcher's standard error on a thread of its own, so that the
// launcher never waits for room in the pipe, and hands each piece on to the
// caller's own standard error when it passes through. The thread is started before
// the launcher: a thread that the system cannot give (EAGAIN under a
// process limit) fails the call before anything runs. A child that the
// launcher leaves behind may hold the pipe open for as long as it lives, so
// reading can be ended at a deadline.
class ErrorsReader {
 public:
  explicit ErrorsReader(bool passOn) : passOn_(passOn) {}
  ~ErrorsReader() {
    Stop();
    for (const int fd : {read_, write_}) {
      if (fd >= 0) close(fd);
    }
  }
  // False with `error` set, and `shortage` where the process ran short of
  // descriptors or threads; whatever was made is closed with the reader.
  bool Start(std::string& error, int& shortage) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      shortage = errno;
      error = std::string("cannot make a pipe for the launcher's errors: ") + std::strerror(errno);
      return false;
    }
    read_ = ends[0];
    write_ = ends[1];
    if (const int failed = pthread_create(&thread_, nullptr, &ErrorsReader::Run, this)) {
      shortage = failed;
      error =
          std::string("cannot start a thread for the launcher's errors: ") + std::strerror(failed);
      return false;
    }
    running_ = true;
    return true;
  }
  int WriteEnd() const { return write_; }
  // The launcher holds its own copy once started.
  void CloseWriteEnd() {
    close(write_);
    write_ = -1;
  }
  std::string Take(std::chrono::steady_clock::time_point deadline) {
    {
      std::unique_lock lock(mutex_);
      if (deadline == std::chrono::steady_clock::time_point::max()) {
        ended_.wait(lock, [this] { return done_; });
      } else {
        ended_.wait_until(lock, deadline, [this] { return done_; });
      }
    }
    Stop();
    return text_;
  }

 private:
  static void* Run(void* self) {
    static_cast<ErrorsReader*>(self)->ReadToEnd();
    return nullptr;
  }
  void ReadToEnd() {
    char buffer[4096];
    while (!stop_) {
      // Looks for a stop in short steps rather than through a pipe of its
      // own: each launcher's descriptors count against the process's.
      pollfd ready{read_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(kStopLook.count())) < 0 && errno != EINTR) break;
      if (!ready.revents) continue;
      const ssize_t got = read(read_, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
      if (got < 0) continue;
      if (passOn_) PassOn(buffer, got);
      std::lock_guard lock(mutex_);
      text_.append(buffer, got);
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
  }
  static void PassOn(const char* text, ssize_t size) {
    for (ssize_t wrote; size > 0; text += wrote, size -= wrote) {
      wrote = write(STDERR_FILENO, text, size);
      if (wrote < 0 && errno != EINTR) return;
      wrote = std::max<ssize_t>(wrote, 0);
    }
  }
  void Stop() {
    if (!running_) return;
    stop_ = true;
    pthread_join(thread_, nullptr);
    running_ = false;
  }

  bool passOn_;
  int read_ = -1, write_ = -1;
  std::atomic<bool> stop_ = false;
  pthread_t thread_{};
  bool running_ = false;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::string text_;
};

}  // namespace varnel::caller
