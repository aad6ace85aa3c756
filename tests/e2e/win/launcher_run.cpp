/*
 * Runs a program under test and gathers what shows from outside: its exit code, its window titles
 * and the record that the marker leaves. A Scratch has to exist before RunRaw is called, because
 * its constructor sets VARNEL_MARKER_OUT in this process's environment and the started process
 * inherits it from there. WaitForRecord then polls for the marker's file, and the destructor
 * deletes the folder.
 */
#include "launcher_run.h"

#include <shellapi.h>

#include <string>

#include "time_scale.h"

namespace varnel::wintest {
namespace {

struct Dialogs {
  DWORD processId;
  std::vector<std::wstring>* titles;
  bool close;
};

BOOL CALLBACK VisitWindow(HWND window, LPARAM param) {
  auto& dialogs = *reinterpret_cast<Dialogs*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != dialogs.processId || !IsWindowVisible(window)) return TRUE;
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  dialogs.titles->push_back(title);
  // Posting returns without waiting for the window's thread, so a hung dialog cannot stall the
  // polling in RunRaw.
  if (dialogs.close) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

std::wstring Parent(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

}  // namespace

std::wstring TestDir() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return Parent(path);
}

// VARNEL_LAUNCHER_EXE names another build's launcher (the shipping i686
// one) for the same tests.
std::wstring LauncherPath() {
  wchar_t other[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"VARNEL_LAUNCHER_EXE", other, MAX_PATH);
  // The call returns 0 for an unset variable and the needed size for a value that does not fit, so
  // both fall through to the default path.
  if (length > 0 && length < MAX_PATH) return other;
  return Parent(Parent(Parent(TestDir()))) + L"\\varnel-launch.exe";
}
std::wstring MarkerPath() { return TestDir() + L"\\varnel_marker.exe"; }

LauncherRun RunRaw(const std::wstring& application, std::wstring commandLine, bool leaveDialogs) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  LauncherRun run;
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    run.exitCode = 0xDEADDEAD;
    return run;
  }
  // A window that stays open is listed once per 100 ms pass. After about 60 s the process is
  // killed with 0xDEAD, distinct from the 0xDEADDEAD of a failed start, and the loop ends once it
  // is gone.
  for (int waited = 0; WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT; ++waited) {
    std::vector<std::wstring> seen;
    Dialogs dialogs{process.dwProcessId, &seen, !leaveDialogs};
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&dialogs));
    for (auto& title : seen) run.dialogs.push_back(title);
    if (waited == 600) TerminateProcess(process.hProcess, 0xDEAD);
  }
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

Scratch::Scratch() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  dir_ = std::wstring(temp) + L"varnel test " + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64());
  CreateDirectoryW(dir_.c_str(), nullptr);
  out_ = dir_ + L"\\record";
  SetEnvironmentVariableW(L"VARNEL_MARKER_OUT", out_.c_str());
}

Scratch::~Scratch() {
  // pFrom is a list closed by an empty string: the added null ends the path, the one from c_str()
  // ends the list.
  std::wstring from = dir_ + L'\0';
  SHFILEOPSTRUCTW remove = {};
  remove.wFunc = FO_DELETE;
  remove.pFrom = from.c_str();
  remove.fFlags = FOF_NO_UI;
  SHFileOperationW(&remove);
}

std::optional<Record> Scratch::WaitForRecord(DWORD patienceMs) const {
  // A launch under emulation takes as much longer to show, and a launch
  // that should not have happened as much longer to give itself away.
  // A record can be seen a moment before it can be opened (under emulation
  // a long moment), so opening it is what is waited for.
  patienceMs *= varnel::e2e::TimeScale();
  const auto open = [this] {
    return CreateFileW(out_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE file;
  for (DWORD waited = 0; (file = open()) == INVALID_HANDLE_VALUE; waited += 20) {
    if (waited >= patienceMs) return std::nullopt;
    Sleep(20);
  }
  std::wstring text(32768, L'\0');
  DWORD got = 0;
  ReadFile(file, text.data(), DWORD(text.size() * sizeof(wchar_t)), &got, nullptr);
  CloseHandle(file);
  text.resize(got / sizeof(wchar_t));
  const auto newline = text.find(L'\n');
  // The count leaves out both newlines: in a text of 11 units with the first newline at 5, the
  // directory has 11 - 5 - 2 = 4.
  return Record{text.substr(0, newline), text.substr(newline + 1, text.size() - newline - 2)};
}

}  // namespace varnel::wintest
