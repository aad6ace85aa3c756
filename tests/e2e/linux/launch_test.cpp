// Runs the built launcher for real and watches what it starts.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Record {
  std::string cwd;
  std::vector<std::string> args;
};

// How the terminal stands when the launcher starts: keys typed ahead
// already waiting in it, or raw mode.
struct Terminal {
  std::string typedAhead;
  bool raw = false;
};

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("varnel-launch-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work dir");
    out_ = dir_ / "record";
    setenv("VARNEL_MARKER_OUT", out_.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The launcher's exit code for one argument, run without a controlling
  // terminal so that nobody could answer a question. What it wrote to its
  // standard error is kept in errors_.
  int Launch(const std::string& fields) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    int errors[2];
    EXPECT_EQ(pipe(errors), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, errors[0]);
    char* argv[] = {const_cast<char*>(VARNEL_LAUNCHER), const_cast<char*>(fields.c_str()), nullptr};
    pid_t pid;
    EXPECT_EQ(posix_spawn(&pid, VARNEL_LAUNCHER, &actions, &attr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(errors[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    errors_.clear();
    char buffer[4096];
    for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;)
      errors_.append(buffer, got);
    close(errors[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The marker's record, once it appears; the launcher does not wait for it.
  std::optional<Record> WaitForRecord(std::chrono::milliseconds patience = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!fs::exists(out_)) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    std::ifstream in(out_, std::ios::binary);
    Record record;
    std::getline(in, record.cwd, '\0');
    for (std::string arg; std::getline(in, arg, '\0');) record.args.push_back(arg);
    return record;
  }

  // Starts the launcher on a terminal of its own, reads its question up to
  // the "[y/N] " prompt, answers it and returns the exit code and what the
  // terminal showed. A launcher that does not end within 5 s after the
  // answer is stopped, and the code is then -2.
  std::pair<int, std::string> AnswerOnTerminal(const std::string& fields, const std::string& answer,
                                               const Terminal& setup = {}) {
    int terminal;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
      termios mode;
      tcgetattr(STDIN_FILENO, &mode);
      if (setup.raw) cfmakeraw(&mode);
      tcsetattr(STDIN_FILENO, TCSANOW, &mode);
      pollfd typed{STDIN_FILENO, POLLIN, 0};
      if (!setup.typedAhead.empty() && poll(&typed, 1, 5000) != 1) _exit(125);
      execl(VARNEL_LAUNCHER, VARNEL_LAUNCHER, fields.c_str(), nullptr);
      _exit(126);
    }
    const std::string& ahead = setup.typedAhead;
    EXPECT_EQ(write(terminal, ahead.data(), ahead.size()), ssize_t(ahead.size()));
    std::string shown;
    char buffer[512];
    ssize_t got = 1;
    while (got > 0 && shown.find("[y/N] ") == std::string::npos) {
      got = read(terminal, buffer, sizeof buffer);
      if (got > 0) shown.append(buffer, got);
    }
    EXPECT_GT(got, 0) << "no question: " << shown;
    EXPECT_EQ(write(terminal, answer.data(), answer.size()), ssize_t(answer.size()));
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
      if (waited == 500) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        close(terminal);
        return {-2, shown};
      }
      std::this_thread::sleep_for(10ms);
    }
    close(terminal);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown};
  }

  fs::path dir_;
  fs::path out_;
  std::string errors_;
};

constexpr int kFailed = 255;  // -1 as a Linux exit code

TEST_F(LaunchTest, StartsTheProgramWithItsArgumentsAndDirectory) {
  struct Case {
    std::string parameters;
    std::vector<std::string> args;
  } const cases[] = {
      {"", {}},
      {"plain", {"plain"}},
      {"a|b c|d|", {"a|b", "c|d|"}},
      {"\"two words\" \\\"quoted\\\" x\\y", {"two words", "\"quoted\"", "x\\y"}},
      {"; $(touch pwned) `id` && y", {";", "$(touch", "pwned)", "`id`", "&&", "y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    fs::remove(out_);
    const std::string workDir = (dir_ / "work dir").string();
    EXPECT_EQ(Launch("|SW_SHOWNA|" VARNEL_MARKER "|ignored|" + workDir + "|" + c.parameters), 0);
    const auto record = WaitForRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cwd, workDir);
    EXPECT_EQ(record->args, c.args);
  }
  EXPECT_FALSE(fs::exists(dir_ / "work dir" / "pwned"));
}

TEST_F(LaunchTest, EmptyWorkingDirectoryKeepsTheLaunchersOwn) {
  EXPECT_EQ(Launch("||" VARNEL_MARKER "|||x"), 0);
  const auto record = WaitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->cwd, fs::current_path().string());
  EXPECT_EQ(record->args, std::vector<std::string>{"x"});
}

TEST_F(LaunchTest, FindsAProgramOnThePath) {
  const std::string path = std::getenv("PATH");
  setenv("PATH", (fs::path(VARNEL_MARKER).parent_path().string() + ":" + path).c_str(), 1);
  EXPECT_EQ(Launch("||" + fs::path(VARNEL_MARKER).filename().string() + "|||found"), 0);
  setenv("PATH", path.c_str(), 1);
  const auto record = WaitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->args, std::vector<std::string>{"found"});
}

TEST_F(LaunchTest, LeavesNoDescriptorOpenBeyondStdio) {
  EXPECT_EQ(Launch("||" VARNEL_MARKER "|||"), 0);
  const auto record = WaitForRecord();
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->args.empty()) << record->args.front();
}

// Each failure after the fields were read says why in one line, naming the
// target; a command line that is not a request at all fails silently.
TEST_F(LaunchTest, FailsWithoutStartingAnythingAndSaysWhy) {
  const std::string marker = VARNEL_MARKER;
  const std::string missing = (dir_ / "no such program").string();
  const std::string noDir = (dir_ / "no such dir").string();
  const std::string file = (dir_ / "work dir").string() + "/x";
  std::ofstream(file) << "not a directory";
  const std::string noXdg = (dir_ / "no-xdg").string();
  fs::create_directories(noXdg);
  struct Case {
    std::string fields;
    std::string errors;
    std::string path = "";  // PATH for the launcher, when not the test's own
  } const cases[] = {
      {"", ""},
      {"||" + marker + "||", ""},
      {"YES|SW_SHOWNA|" + marker + "|x", ""},
      {"||" + missing + "|||",
       "varnel-launch: cannot start " + missing + ": No such file or directory\n"},
      {"||" + marker + "||" + noDir + "|",
       "varnel-launch: cannot enter " + noDir + ": No such file or directory\n"},
      {"||" + marker + "||" + file + "|",
       "varnel-launch: cannot enter " + file + ": Not a directory\n"},
      {"|||||", "varnel-launch: nothing to start: the binary path is empty\n"},
      {"||\x1b]0;owned\x07|||",
       "varnel-launch: cannot start \\x1b]0;owned\\x07: No such file or "
       "directory\n"},
      {"||https://example.invalid/|||",
       "varnel-launch: cannot open https://example.invalid/: xdg-open is not installed (package "
       "xdg-utils)\n",
       noXdg},
      {"YES||" + marker + "|||",
       "varnel-launch: not started: nobody to answer the question (no display and no "
       "terminal)\n"},
  };
  const std::string path = std::getenv("PATH");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    setenv("PATH", c.path.empty() ? path.c_str() : c.path.c_str(), 1);
    EXPECT_EQ(Launch(c.fields), kFailed);
    EXPECT_EQ(errors_, c.errors);
  }
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(WaitForRecord(300ms));
}

// zenity asks where the display answers; where it does not (a stale
// DISPLAY, common over ssh) the question goes to the terminal.
TEST_F(LaunchTest, AsksWithZenityOnlyWhereTheDisplayAnswers) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  const fs::path asked = dir_ / "zenity asked";
  std::ofstream(bin / "zenity") << "#!/bin/sh\ntouch '" << asked.string() << "'\n";
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const fs::path sockets = "/tmp/.X11-unix";
  // Made here, it gets the mode an X server gives it, so that a later run
  // as another user can still make its socket there.
  if (fs::create_directories(sockets)) {
    fs::permissions(sockets, fs::perms::all | fs::perms::sticky_bit);
  }
  if (access(sockets.c_str(), W_OK | X_OK) != 0) {
    GTEST_SKIP() << "cannot make a display's socket in " << sockets;
  }
  int number = 150;
  while (fs::exists(sockets / std::string("X").append(std::to_string(number)))) ++number;
  const std::string socketPath =
      (sockets / std::string("X").append(std::to_string(number))).string();
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  const std::string displayName = std::string(":").append(std::to_string(number));
  setenv("DISPLAY", displayName.c_str(), 1);
  const std::string fields = "YES||" VARNEL_MARKER "|||";

  const int display = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(display, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(display, 4), 0);
  EXPECT_EQ(Launch(fields), 0);
  EXPECT_TRUE(fs::exists(asked));
  EXPECT_TRUE(WaitForRecord());
  close(display);
  fs::remove(socketPath);

  fs::remove(asked);
  fs::remove(out_);
  EXPECT_EQ(AnswerOnTerminal(fields, "y\n").first, 0);
  EXPECT_FALSE(fs::exists(asked));
  EXPECT_TRUE(WaitForRecord());
  setenv("PATH", path.c_str(), 1);
}

// The question goes to the controlling terminal when there is no display.
TEST_F(LaunchTest, AsksOnTheTerminal) {
  for (const std::string answer : {"y\n", "n\n", "\n"}) {
    SCOPED_TRACE(answer);
    fs::remove(out_);
    const auto [code, shown] = AnswerOnTerminal("YES||" VARNEL_MARKER "|||ok", answer);
    EXPECT_NE(shown.find("Varnel Launch"), std::string::npos);
    EXPECT_NE(shown.find("Binary path: " VARNEL_MARKER), std::string::npos);
    EXPECT_NE(shown.find("Working dir : (null)"), std::string::npos);
    const bool yes = answer == "y\n";
    EXPECT_EQ(code, yes ? 0 : kFailed);
    EXPECT_EQ(WaitForRecord(yes ? 5s : 300ms).has_value(), yes);
  }
}

// An answer typed the moment the question appears is the answer: it is
// never discarded as typed ahead, which would leave the launcher waiting.
TEST_F(LaunchTest, AnswerTypedAtOnceIsKept) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(AnswerOnTerminal("YES||" VARNEL_MARKER "|||ok", "n\n").first, kFailed);
  }
}

// Only what is typed once the question stands answers it, and Enter ends
// the answer whatever mode the terminal was left in.
TEST_F(LaunchTest, TerminalAnswerIsTypedAfterTheQuestion) {
  struct Case {
    const char* name;
    const char* typedAhead;
    bool raw;
    const char* answer;
    int code;
  } const cases[] = {
      {"y typed ahead, then n", "y\n", false, "n\n", kFailed},
      {"y typed ahead, then Enter", "y\n", false, "\n", kFailed},
      {"raw terminal, y", "", true, "y\r", 0},
      {"raw terminal, Enter", "", true, "\r", kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(out_);
    const Terminal setup{c.typedAhead, c.raw};
    EXPECT_EQ(AnswerOnTerminal("YES||" VARNEL_MARKER "|||ok", c.answer, setup).first, c.code);
    EXPECT_EQ(WaitForRecord(c.code == 0 ? 5s : 300ms).has_value(), c.code == 0);
  }
}

// A relative target is found where it runs or opens: in the working
// directory when one is given. A stand-in opener records what it was handed.
TEST_F(LaunchTest, FindsARelativeTargetWhereItRuns) {
  const fs::path own = dir_ / "own", work = dir_ / "work dir";
  fs::create_directories(dir_ / "bin");
  fs::create_directories(own);
  fs::create_directories(work / "sub");
  fs::create_symlink(VARNEL_MARKER, dir_ / "bin" / "xdg-open");
  fs::copy_file(VARNEL_MARKER, work / "tool");
  for (const fs::path& file : {work / "inwd.txt", work / "sub" / "doc.txt", own / "incwd.txt",
                               work / "-r.pdf", work / "--help", own / "-own.pdf"}) {
    std::ofstream(file) << "x";
  }
  const std::string path = std::getenv("PATH");
  setenv("PATH", ((dir_ / "bin").string() + ":" + path).c_str(), 1);
  const fs::path before = fs::current_path();
  fs::current_path(own);
  struct Case {
    std::string target, directory;
    // What the program or the opener got; nothing: the launch fails.
    std::optional<std::vector<std::string>> args;
    std::string cwd;
  } const cases[] = {
      {"inwd.txt", work.string(), {{"inwd.txt"}}, work.string()},
      {"sub/doc.txt", work.string(), {{"sub/doc.txt"}}, work.string()},
      {"./tool", work.string(), {{"p"}}, work.string()},
      {"incwd.txt", work.string(), std::nullopt, ""},
      {"incwd.txt", "", {{"incwd.txt"}}, own.string()},
      // A name that the opener could read as its option.
      {"-r.pdf", work.string(), {{"./-r.pdf"}}, work.string()},
      {"--help", work.string(), {{"./--help"}}, work.string()},
      {"-own.pdf", "", {{"./-own.pdf"}}, own.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " in " + c.directory);
    fs::remove(out_);
    EXPECT_EQ(Launch("||" + c.target + "||" + c.directory + "|p"), c.args ? 0 : kFailed);
    const auto record = WaitForRecord(c.args ? 5s : 300ms);
    ASSERT_EQ(record.has_value(), c.args.has_value());
    if (!record) continue;
    EXPECT_EQ(record->cwd, c.cwd);
    EXPECT_EQ(record->args, *c.args);
  }
  fs::current_path(before);
  setenv("PATH", path.c_str(), 1);
}

// Linux names and arguments are bytes: whatever is not UTF-8 reaches the
// program exactly as it was given.
TEST_F(LaunchTest, PassesBytesThatAreNotUtf8Unchanged) {
  const fs::path program = dir_ / "tool\xff\x80";
  const fs::path work = dir_ / "dir\xfe";
  fs::copy_file(VARNEL_MARKER, program);
  fs::create_directories(work);
  EXPECT_EQ(Launch("||" + program.string() + "||" + work.string() +
                   "|a\xff"
                   "b \xc3 \xed\xa0\x80"),
            0);
  const auto record = WaitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->cwd, work.string());
  EXPECT_EQ(record->args, (std::vector<std::string>{"a\xff"
                                                    "b",
                                                    "\xc3", "\xed\xa0\x80"}));
}

// What the terminal shows is what the question says: a value cannot move
// the cursor, erase a line or start a new one.
TEST_F(LaunchTest, QuestionOnTheTerminalShowsControlsEscaped) {
  const std::string spoof =
      "\x1b[1A\x1b[2K\rBinary path: /usr/bin/true\n\x9b"
      "2J";
  const auto [code, shown] =
      AnswerOnTerminal("YES||" VARNEL_MARKER + spoof + "||" + spoof + "|" + spoof, "y\n");
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_EQ(shown.find('\x9b'), std::string::npos);
  const std::string escaped = "\\x1b[1A\\x1b[2K\\x0dBinary path: /usr/bin/true\\x0a\\x9b2J";
  for (const std::string& line : {"Binary path: " VARNEL_MARKER + escaped,
                                  "Command-line: " + escaped, "Working dir : " + escaped}) {
    EXPECT_NE(shown.find(line + "\r\n"), std::string::npos) << line;
  }
  EXPECT_EQ(code, kFailed) << "no program by that name exists";
}

// A launcher in a background job of its terminal has nobody to ask: reading
// the terminal would stop it, and its caller would wait for good.
TEST_F(LaunchTest, BackgroundJobAnswersNoInsteadOfStopping) {
  constexpr int kStopped = 99;
  int terminal;
  const std::string fields = "YES||" VARNEL_MARKER "|||ok";
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      execl(VARNEL_LAUNCHER, VARNEL_LAUNCHER, fields.c_str(), nullptr);
      _exit(126);
    }
    int status = 0;
    waitpid(job, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
      kill(job, SIGKILL);
      _exit(kStopped);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
  }
  // Keep the terminal drained so that nothing blocks on its output.
  char buffer[512];
  while (read(terminal, buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(terminal);
  EXPECT_EQ(WEXITSTATUS(status), kFailed);
  EXPECT_FALSE(WaitForRecord(300ms));
}

}  // namespace
