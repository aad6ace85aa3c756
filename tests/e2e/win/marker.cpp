// Records how it was started: its command line and working directory, as
// UTF-16 lines, in the file that VARNEL_MARKER_OUT names. The file appears
// whole (written aside, then renamed), so a test never reads half of it.
#include <windows.h>

#include <string>

int wmain() {
  wchar_t out[MAX_PATH];
  if (!GetEnvironmentVariableW(L"VARNEL_MARKER_OUT", out, MAX_PATH)) return 2;
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  const std::wstring record = std::wstring(GetCommandLineW()) + L'\n' + cwd + L'\n';
  const std::wstring aside = std::wstring(out) + L".part";
  HANDLE file = CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written;
  WriteFile(file, record.data(), DWORD(record.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
  return MoveFileExW(aside.c_str(), out, MOVEFILE_REPLACE_EXISTING) ? 0 : 2;
}
