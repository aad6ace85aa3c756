#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace varnel::wintest {

// Paths of the programs under test, found beside this test program.
std::wstring TestDir();
std::wstring LauncherPath();
std::wstring MarkerPath();

struct LauncherRun {
  DWORD exitCode = 0;
  std::vector<std::wstring> dialogs;  // titles of windows the run showed
};

// Starts `application` with exactly `commandLine` (no re-quoting) and waits
// for it. Unless `leaveDialogs` is set, any window the process shows (the
// shell's own error box) is closed so that the run can end.
LauncherRun RunRaw(const std::wstring& application, std::wstring commandLine,
                   bool leaveDialogs = false);

struct Record {
  std::wstring commandLine;
  std::wstring directory;
};

// A temporary folder of the test's own; the marker reports into it.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const std::wstring& dir() const { return dir_; }
  std::optional<Record> WaitForRecord(DWORD patienceMs = 10000) const;

 private:
  std::wstring dir_;
  std::wstring out_;
};

}  // namespace varnel::wintest
