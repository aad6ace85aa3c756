// Runs the built launcher for real under Windows (Wine) with exact raw
// command lines and watches what the shell starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "launcher_run.h"

namespace varnel::wintest {
namespace {

constexpr DWORD kFailed = 0xFFFFFFFF;

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? char(c) : '?';
  return out;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Launch, StartsTheTargetWithItsParametersAndDirectory) {
  Scratch scratch;
  struct Case {
    std::wstring fields;
    std::wstring parameters;  // what the marker's command line ends with
    std::wstring directory;
  } const cases[] = {
      {L"|SW_SHOWNA|" + MarkerPath() + L"|x|" + scratch.dir() + L"|a|b \"c d\" |e",
       L" a|b \"c d\" |e", scratch.dir()},
      {L"NO|SW_SHOWNORMAL|" + MarkerPath() + L"||" + scratch.dir() + L"|", L"", scratch.dir()},
      {L"||" + MarkerPath() + L"|||%s %n", L" %s %n", TestDir()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.fields));
    DeleteFileW((scratch.dir() + L"\\record").c_str());
    SetCurrentDirectoryW(TestDir().c_str());
    const LauncherRun run = RunRaw(LauncherPath(), L"varnel-launch.exe " + c.fields);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.dialogs.empty());
    const auto record = scratch.WaitForRecord();
    ASSERT_TRUE(record);
    EXPECT_TRUE(EndsWith(record->commandLine, c.parameters)) << Narrow(record->commandLine);
    EXPECT_EQ(_wcsicmp(record->directory.c_str(), c.directory.c_str()), 0)
        << Narrow(record->directory);
  }
}

TEST(Launch, FailsWithExitCodeMinusOne) {
  Scratch scratch;
  struct Case {
    std::wstring fields;
    bool shellComplains;  // the shell shows its own error box
  } const cases[] = {
      {L"", false},
      {L"||" + MarkerPath() + L"||", false},
      {L"||" + scratch.dir() + L"\\missing.exe|||", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.fields));
    const LauncherRun run = RunRaw(LauncherPath(), L"varnel-launch.exe " + c.fields);
    EXPECT_EQ(run.exitCode, kFailed);
    EXPECT_EQ(!run.dialogs.empty(), c.shellComplains);
  }
  EXPECT_FALSE(scratch.WaitForRecord(300));
}

// The program name is cut from the raw command line by the launcher itself.
TEST(Launch, CutsTheProgramNameFromTheRawCommandLine) {
  Scratch scratch;
  const std::wstring copy = scratch.dir() + L"\\with space\\varnel-launch.exe";
  CreateDirectoryW((scratch.dir() + L"\\with space").c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(LauncherPath().c_str(), copy.c_str(), FALSE));
  const std::wstring fields = L"||" + MarkerPath() + L"||" + scratch.dir() + L"|";
  struct Case {
    std::wstring commandLine;
    DWORD exitCode;
    std::wstring parameters;
  } const cases[] = {
      {L"\"" + copy + L"\"   " + fields + L"p", 0, L" p"},
      {L"\"" + copy + L"\"\t" + fields + L"p  ", 0, L" p  "},
      {L"\"" + copy + L"\" \"" + fields + L"q\"", 0, L" q\""},
      {L"\"" + copy + L"\"" + fields + L"p", kFailed, L""},
      {L"\"" + copy + L" " + fields + L"p", kFailed, L""},
      {L"\"" + copy + L"\"", kFailed, L""},
      {L"\"" + copy + L"\"  \t ", kFailed, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.commandLine));
    DeleteFileW((scratch.dir() + L"\\record").c_str());
    EXPECT_EQ(RunRaw(copy, c.commandLine).exitCode, c.exitCode);
    const auto record = scratch.WaitForRecord(c.exitCode == 0 ? 10000 : 300);
    ASSERT_EQ(record.has_value(), c.exitCode == 0);
    if (record) {
      EXPECT_TRUE(EndsWith(record->commandLine, c.parameters)) << Narrow(record->commandLine);
    }
  }
}

struct Question {
  DWORD processId;
  HWND box = nullptr;
  std::wstring text;
};

BOOL CALLBACK ReadStatic(HWND control, LPARAM param) {
  auto& question = *reinterpret_cast<Question*>(param);
  wchar_t kind[16];
  GetClassNameW(control, kind, 16);
  if (std::wstring(kind) != L"Static") return TRUE;
  std::wstring text(8192, L'\0');
  text.resize(
      SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  if (text.size() > question.text.size()) question.text = text;
  return TRUE;
}

BOOL CALLBACK FindQuestion(HWND window, LPARAM param) {
  auto& question = *reinterpret_cast<Question*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != question.processId || !IsWindowVisible(window)) return TRUE;
  question.box = window;
  EnumChildWindows(window, ReadStatic, param);
  return FALSE;
}

// Asks with parameters that would push the rest of the question out of
// sight, reads the box's text as the user would see it, and answers No.
TEST(Launch, QuestionShowsEveryLineWhateverTheValues) {
  const std::wstring parameters =
      L"/c echo visible" + std::wstring(4000, L' ') + L"& echo hidden > C:\\hidden.txt";
  std::wstring line = L"varnel-launch.exe YES||cmd.exe|||" + parameters;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(LauncherPath().c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &process));
  Question question{process.dwProcessId, nullptr, {}};
  for (int waited = 0; !question.box && waited < 600; ++waited) {
    Sleep(100);
    EnumWindows(FindQuestion, reinterpret_cast<LPARAM>(&question));
  }
  if (question.box) PostMessageW(question.box, WM_COMMAND, IDNO, 0);
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 0xDEAD);
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_TRUE(question.box) << "no question was shown";
  EXPECT_EQ(exitCode, kFailed);
  EXPECT_NE(question.text.find(L"Command-line: /c echo visible[4000 blanks]& echo hidden > "
                               L"C:\\hidden.txt\r\nWorking dir : (null)"),
            std::wstring::npos)
      << Narrow(question.text.substr(0, 300));
  EXPECT_TRUE(EndsWith(question.text, L"Proceed?\r\n") || EndsWith(question.text, L"Proceed?"))
      << Narrow(question.text.substr(question.text.size() -
                                     std::min<std::size_t>(80, question.text.size())));
}

// Run by tests/wine/confirm-box, which answers the box as a user would and
// says which answer it gives in VARNEL_CONFIRM_ANSWER.
TEST(ConfirmBox, OnlyNoStopsTheLaunch) {
  const char* answer = std::getenv("VARNEL_CONFIRM_ANSWER");
  ASSERT_NE(answer, nullptr);
  const bool yes = std::string(answer) == "yes";
  Scratch scratch;
  const LauncherRun run = RunRaw(
      LauncherPath(),
      L"varnel-launch.exe YES|SW_SHOWNA|" + MarkerPath() + L"||" + scratch.dir() + L"|--from-box",
      true);
  EXPECT_EQ(run.exitCode, yes ? 0u : kFailed);
  ASSERT_FALSE(run.dialogs.empty());
  EXPECT_EQ(run.dialogs.front(), L"Varnel Launch");
  const auto record = scratch.WaitForRecord(yes ? 10000 : 500);
  ASSERT_EQ(record.has_value(), yes);
  if (record) {
    EXPECT_TRUE(EndsWith(record->commandLine, L" --from-box"));
  }
}

}  // namespace
}  // namespace varnel::wintest
