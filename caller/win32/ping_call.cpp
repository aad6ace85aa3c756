// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "command_line_room.h"
#include "icmp_refusal.h"
#include "launcher_process.h"
#include "ping/report_format.h"
#include "platform/clock.h"
#include "platform/win32/wide.h"
#include "stop_list.h"
#include "text/utf.h"

namespace varnel::caller {
namespace {

using Clock = std::chrono::steady_clock;

std::wstring Wide(const std::string& utf8) {
  const std::u16string utf16 = Utf8ToUtf16(utf8);
  return platform::Wide(utf16.c_str());
}

DWORD MillisecondsUntil(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return INFINITE;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0
                           : static_cast<DWORD>(std::min<std::int64_t>(left.count(), INFINITE - 1));
}

// The system's text for `error`, without its line break.
std::string SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = length ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                             reason.back() == L' ' || reason.back() == L'.')) {
    reason.pop_back();
  }
  return Utf16ToUtf8(platform::Utf16(reason.c_str()));
}

// Whether `path` is a 32-bit x86 program: its PE header names the i386
// machine.
bool IsX86Program(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  IMAGE_DOS_HEADER dos = {};
  DWORD got = 0;
  WORD machine = 0;
  const bool read =
      ReadFile(file, &dos, sizeof dos, &got, nullptr) && got == sizeof dos &&
      dos.e_magic == IMAGE_DOS_SIGNATURE &&
      SetFilePointer(file, dos.e_lfanew + 4, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
      ReadFile(file, &machine, sizeof machine, &got, nullptr) && got == sizeof machine;
  CloseHandle(file);
  return read && machine == IMAGE_FILE_MACHINE_I386;
}

// Why a launcher could not be started, with what to do where it is the
// 32-bit one on a system that runs no 32-bit programs (Windows without
// WoW64, Wine on a kernel without 32-bit support): the system's own words
// for that do not say it.
std::string StartFailure(const std::string& launcher, const std::wstring& application,
                         DWORD error) {
  std::string said = "cannot start " + launcher + ": " + SystemReason(error);
  if (sizeof(void*) == 8 && error != ERROR_ACCESS_DENIED && IsX86Program(application)) {
    said +=
        " (it is the 32-bit launcher, which a system without 32-bit support cannot run: "
        "use the x64 launcher, bin\\x64\\varnel-launch.exe in the release)";
  }
  return said;
}

// Reads the launcher's captured standard error on a thread of its own while
// the launcher runs, so that it never waits for room in the pipe. The
// thread is started before the launcher, so that a thread the system cannot
// give fails the call before anything runs. A child that the launcher leaves
// behind may hold the pipe open for as long as it lives, so reading can be
// ended at a deadline.
class ErrorsReader {
 public:
  // `passOn`: each piece goes on to the caller's own standard error too.
  explicit ErrorsReader(bool passOn) : passOn_(passOn) {}
  ~ErrorsReader() {
    Stop();
    for (const HANDLE end : {read_, write_}) {
      if (end) CloseHandle(end);
    }
  }
  bool Start(std::string& error) {
    if (!CreatePipe(&read_, &write_, nullptr, 0)) {
      error = "cannot make a pipe for the launcher's errors: " + SystemReason(GetLastError());
      return false;
    }
    thread_ = CreateThread(nullptr, 0, &ErrorsReader::Run, this, 0, nullptr);
    if (!thread_) {
      error = "cannot start a thread for the launcher's errors: " + SystemReason(GetLastError());
      return false;
    }
    return true;
  }
  HANDLE WriteEnd() const { return write_; }
  // The launcher holds its own copy once started.
  void CloseWriteEnd() {
    CloseHandle(write_);
    write_ = nullptr;
  }
  std::string Take(Clock::time_point deadline) {
    if (thread_) WaitForSingleObject(thread_, MillisecondsUntil(deadline));
    Stop();
    return text_;
  }

 private:
  static DWORD WINAPI Run(void* self) {
    auto* reader = static_cast<ErrorsReader*>(self);
    char buffer[4096];
    DWORD got = 0;
    const HANDLE caller = GetStdHandle(STD_ERROR_HANDLE);
    while (!reader->stopping_ && ReadFile(reader->read_, buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
      DWORD wrote = 0;
      if (reader->passOn_ && caller) WriteFile(caller, buffer, got, &wrote, nullptr);
      reader->text_.append(buffer, got);
    }
    return 0;
  }
  // A read that has not begun when the cancel comes is not cancelled: the
  // cancel is repeated until the thread has seen the flag.
  void Stop() {
    if (!thread_) return;
    stopping_ = true;
    while (WaitForSingleObject(thread_, 10) == WAIT_TIMEOUT) CancelSynchronousIo(thread_);
    CloseHandle(thread_);
    thread_ = nullptr;
  }

  bool passOn_;
  HANDLE read_ = nullptr, write_ = nullptr;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stopping_ = false;
  std::string text_;
};

// The launcher, and the event that asks it to end early (StopPings sets
// it) and hand over what its run had; the wait for its report (PipeServer)
// ends one that has not handed over kStopGrace after that.
class WindowsProcess : public Process {
 public:
  WindowsProcess(HANDLE process, HANDLE stop, std::unique_ptr<StopEntry> stoppable,
                 std::unique_ptr<ErrorsReader> errors)
      : process_(process),
        stop_(stop),
        stoppable_(std::move(stoppable)),
        errors_(std::move(errors)) {}
  // StopPings may hold the event until the entry is released.
  ~WindowsProcess() override {
    stoppable_->Release();
    CloseHandle(stop_);
    CloseHandle(process_);
  }
  bool Exited() override { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }
  void Terminate() override { TerminateProcess(process_, 0xFFFFFFFF); }
  // The wait for the report sees the event set, and keeps the grace.
  void Stop() override { SetEvent(stop_); }
  bool WaitUntil(Clock::time_point deadline) override {
    return WaitForSingleObject(process_, MillisecondsUntil(deadline)) == WAIT_OBJECT_0;
  }
  std::optional<std::uint32_t> Wait() override {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }
  std::string CapturedErrors(Clock::time_point deadline) override {
    return errors_->Take(deadline);
  }
  HANDLE handle() const { return process_; }
  HANDLE stop() const { return stop_; }

 private:
  HANDLE process_;
  HANDLE stop_;
  std::unique_ptr<StopEntry> stoppable_;
  std::unique_ptr<ErrorsReader> errors_;
};

bool IsProgram(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The full path of `module` (null: the program), however long.
std::wstring ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

// Nothing for a path that names no folder, which would make the launcher's
// name relative to the current directory.
std::wstring Beside(const std::wstring& file) {
  const std::size_t slash = file.rfind(L'\\');
  if (slash == std::wstring::npos) return {};
  return file.substr(0, slash + 1) + L"varnel-launch.exe";
}

// The DLL (or program) that holds this code: a DLL loaded from the folder
// it was shipped in finds the launcher shipped beside it, whichever program
// loaded it.
std::wstring BesideThisLibrary() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&DefaultLauncher), &self)) {
    return {};
  }
  return Beside(ModulePath(self));
}

std::wstring Variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

// A folder named by a full path: "C:\dir" or "\\server\share". A relative
// entry would search where the program happens to stand, as would
// SearchPathW, which looks in the current directory first: a launcher
// planted there would run with the caller's rights.
bool IsFullPath(const std::wstring& dir) {
  return (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) ||
         dir.starts_with(L"\\\\");
}

std::wstring OnPath() {
  const std::wstring path = Variable(L"PATH");
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find(L';', at), path.size());
    std::wstring dir = path.substr(at, end - at);
    at = end + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
      dir = dir.substr(1, dir.size() - 2);
    if (!IsFullPath(dir)) continue;
    if (dir.back() != L'\\') dir += L'\\';
    if (IsProgram(dir + L"varnel-launch.exe")) return dir + L"varnel-launch.exe";
  }
  return {};
}

std::string Narrow(const std::wstring& wide) { return Utf16ToUtf8(platform::Utf16(wide.c_str())); }

// Only the current user may open the pipe, so nobody else can hand over a
// false report.
std::wstring CurrentUserOnly() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  char buffer[256];
  DWORD length = 0;
  std::wstring sddl;
  wchar_t* sid = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
  }
  CloseHandle(token);
  return sddl;
}

class PipeServer : public ReportServer {
 public:
  PipeServer(HANDLE pipe, std::string name) : pipe_(pipe), name_(std::move(name)) {
    overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~PipeServer() override {
    CancelIo(pipe_);
    CloseHandle(overlapped_.hEvent);
    CloseHandle(pipe_);
  }
  const std::string& pipename() const override { return name_; }

  Report Receive(Process& launcher, Clock::time_point deadline, const Progress& progress) override {
    Report report;
    auto& process = static_cast<WindowsProcess&>(launcher);
    stoppedAt_.reset();
    if (!Complete(ConnectNamedPipe(pipe_, &overlapped_), process, deadline, true)) return report;
    report.connected = true;
    // What the launcher took of the extensions comes first, where it says,
    // then the events it tells, where asked.
    do {
      report.message = ReadMessage(process, deadline);
    } while (TookExtensions(report.message, report, progress) ||
             ToldEvent(report.message, progress));
    return report;
  }

 private:
  // Finishes an overlapped operation by the deadline; a connect also gives up
  // once the launcher has ended without connecting. Once the launcher has
  // been asked to stop, the wait lasts kStopGrace at most, and a launcher
  // that has not handed over by then is ended. A connect that finds the
  // launcher already gone (ERROR_NO_DATA) still has what it wrote to read.
  bool Complete(BOOL started, WindowsProcess& launcher, Clock::time_point deadline,
                bool isConnect) {
    const DWORD error = started ? ERROR_SUCCESS : GetLastError();
    if (started || error == ERROR_PIPE_CONNECTED) return true;
    if (isConnect && error == ERROR_NO_DATA) return true;
    if (error != ERROR_IO_PENDING) return false;
    const HANDLE process = launcher.handle();
    for (;;) {
      const bool stopped = stoppedAt_.has_value();
      const auto until = stopped ? std::min(deadline, *stoppedAt_ + kStopGrace) : deadline;
      // The stop's event stays set: once seen it is left out of the wait.
      std::vector<HANDLE> waited = {overlapped_.hEvent};
      if (!stopped) waited.push_back(launcher.stop());
      if (isConnect) waited.push_back(process);
      const DWORD got = WaitForMultipleObjects(static_cast<DWORD>(waited.size()), waited.data(),
                                               FALSE, MillisecondsUntil(until));
      if (got == WAIT_OBJECT_0) return true;
      if (!stopped && got == WAIT_OBJECT_0 + 1) {
        stoppedAt_ = Clock::now();
        continue;
      }
      if (got == WAIT_TIMEOUT && stopped && Clock::now() < deadline) {
        TerminateProcess(process, 0xFFFFFFFF);
      }
      break;
    }
    // The system writes a cancelled operation's result into `overlapped_`
    // when the cancel is done, which may be after CancelIo returns: the wait
    // for that result keeps it from landing in a server already gone, and
    // says whether the launcher connected, or wrote, just before it ended.
    CancelIo(pipe_);
    DWORD transferred = 0;
    return GetOverlappedResult(pipe_, &overlapped_, &transferred, TRUE) != FALSE;
  }

  // One message, empty when none came by the deadline.
  std::vector<std::uint8_t> ReadMessage(WindowsProcess& launcher, Clock::time_point deadline) {
    std::vector<std::uint8_t> message(2 * kReportSize);
    ResetEvent(overlapped_.hEvent);
    DWORD got = 0;
    const BOOL read =
        ReadFile(pipe_, message.data(), static_cast<DWORD>(message.size()), nullptr, &overlapped_);
    if (!Complete(read, launcher, deadline, false) ||
        !GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
      got = 0;
    }
    message.resize(got);
    return message;
  }

  HANDLE pipe_;
  std::string name_;
  OVERLAPPED overlapped_ = {};
  std::optional<Clock::time_point> stoppedAt_;  // when the launcher was asked to stop
};

}  // namespace

// CreateProcessW takes 32,767 characters, its NUL included, for the quoted
// launcher, a blank and the text.
std::size_t CommandLineRoom(const std::string& launcher) {
  const std::size_t taken = CommandLineUnits(launcher) + 3 + 1;
  return taken < 32767 ? 32767 - taken : 0;
}

std::size_t CommandLineUnits(const std::string& text) { return Utf8ToUtf16(text).size(); }

// Asks the launcher to hand over what it has; its caller's wait ends it
// outright after the grace (WindowsProcess).
void StopLauncher(std::intptr_t stop) { SetEvent(reinterpret_cast<HANDLE>(stop)); }

bool IsRefusal(const std::string& reason) { return reason == SystemReason(ERROR_ACCESS_DENIED); }

std::uintptr_t ThisThread() { return GetCurrentThreadId(); }

// A pipe ends with its handle; nothing is left behind to remove.
void RemoveSocket(const char*, const char*) {}

// The variable is read from the process's environment, which
// SetEnvironmentVariableW changes, not from the C runtime's copy made when
// the DLL was loaded.
std::string DefaultLauncher() {
  const std::wstring chosen = Variable(L"VARNEL_LAUNCH");
  if (!chosen.empty()) return Narrow(chosen);
  for (const std::wstring& beside : {BesideThisLibrary(), Beside(ModulePath(nullptr))}) {
    if (IsProgram(beside)) return Narrow(beside);
  }
  return Narrow(OnPath());
}

namespace {

// Handles are made inheritable only while one launcher is being started,
// and only the one named in its handle list reaches it: two calls that
// start launchers at once never hand one their pipe ends to the other's
// launcher, which would keep that pipe open for as long as it runs.
SRWLOCK inheriting = SRWLOCK_INIT;

// The caller's environment with the extensions asked for (extensions.h),
// as CreateProcessW takes a Unicode block: each variable ended by a NUL,
// and one more NUL at the end.
std::wstring LauncherEnvironment(const std::string& extensions) {
  const std::wstring asked = Wide(extensions);
  const std::wstring name = asked.substr(0, asked.find(L'=') + 1);
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* each = strings; each && *each; each += wcslen(each) + 1) {
    const std::wstring variable(each);
    if (CompareStringOrdinal(variable.c_str(),
                             static_cast<int>(std::min(name.size(), variable.size())), name.c_str(),
                             static_cast<int>(name.size()), TRUE) != CSTR_EQUAL) {
      block += variable + L'\0';
    }
  }
  if (strings) FreeEnvironmentStringsW(strings);
  return block + asked + L'\0';
}

// The launcher inherits two handles, its errors' pipe end and its stop
// event, and no other.
BOOL CreateLauncher(const std::wstring& application, std::wstring& line, HANDLE errors, HANDLE stop,
                    const std::string& extensions, PROCESS_INFORMATION& process) {
  std::wstring environment = LauncherEnvironment(
      extensions + " stop=" + std::to_string(reinterpret_cast<std::uintptr_t>(stop)));
  HANDLE inherited[] = {errors, stop};
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdError = errors;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list(size);
  startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)) return FALSE;
  BOOL started =
      UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                inherited, sizeof inherited, nullptr, nullptr);
  AcquireSRWLockExclusive(&inheriting);
  for (HANDLE handle : inherited)
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  started = started && CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                                      environment.data(), nullptr, &startup.StartupInfo, &process);
  const DWORD error = GetLastError();
  for (HANDLE handle : inherited) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  ReleaseSRWLockExclusive(&inheriting);
  DeleteProcThreadAttributeList(startup.lpAttributeList);
  SetLastError(error);
  return started;
}

}  // namespace

std::unique_ptr<Process> Process::Start(const std::string& launcher, const std::string& commandLine,
                                        LauncherErrors errors, StartError& error,
                                        const std::string& extensions) {
  const std::wstring application = Wide(launcher);
  std::wstring line = L"\"" + application + L"\" " + Wide(commandLine);
  auto reader = std::make_unique<ErrorsReader>(errors == LauncherErrors::kPassThrough);
  if (!reader->Start(error.reason)) return nullptr;
  // Manual-reset: it stays set for every wait that looks at it.
  const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop) {
    error.reason = "cannot create the launcher's stop event";
    return nullptr;
  }
  auto stoppable = std::make_unique<StopEntry>();
  PROCESS_INFORMATION process = {};
  if (!CreateLauncher(application, line, reader->WriteEnd(), stop, extensions, process)) {
    const DWORD failed = GetLastError();
    error.reason = StartFailure(launcher, application, failed);
    error.missing = failed == ERROR_FILE_NOT_FOUND || failed == ERROR_PATH_NOT_FOUND;
    CloseHandle(stop);
    return nullptr;
  }
  stoppable->Hold(reinterpret_cast<std::intptr_t>(stop));
  reader->CloseWriteEnd();
  CloseHandle(process.hThread);
  return std::make_unique<WindowsProcess>(process.hProcess, stop, std::move(stoppable),
                                          std::move(reader));
}

bool LaunchersTellEvents() { return true; }

// The launcher's clock is the performance counter's, which every process
// of the machine reads alike and this process's steady clock need not be:
// the two are read side by side, and a time moved by their difference.
std::chrono::steady_clock::time_point LauncherTime(std::uint64_t atUs) {
  const auto now = std::chrono::steady_clock::now();
  const std::int64_t ago = static_cast<std::int64_t>(platform::MonotonicMicroseconds() - atUs);
  return now - std::chrono::microseconds(ago);
}

std::uint64_t LauncherClockUs(std::chrono::steady_clock::time_point at) {
  const auto ahead =
      std::chrono::duration_cast<std::chrono::microseconds>(at - std::chrono::steady_clock::now());
  return platform::MonotonicMicroseconds() + static_cast<std::uint64_t>(ahead.count());
}

// Each launcher holds a process, a thread that waits for it and one that
// reads its errors; Windows sets no small limit on handles.
std::size_t MostLaunchersAtOnce() { return 64; }

std::unique_ptr<ReportServer> ReportServer::Create(StartError& error) {
  static LONG counter = 0;
  const std::string name = "\\\\.\\pipe\\varnel-ping-" + std::to_string(GetCurrentProcessId()) +
                           "-" + std::to_string(InterlockedIncrement(&counter));
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
  const std::wstring sddl = CurrentUserOnly();
  if (sddl.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                          sddl.c_str(), SDDL_REVISION_1, &security.lpSecurityDescriptor, nullptr)) {
    error.reason = "cannot restrict the pipe to the current user";
    return nullptr;
  }
  const HANDLE pipe = CreateNamedPipeW(
      Wide(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      kReportSize, kReportSize, 0, &security);
  LocalFree(security.lpSecurityDescriptor);
  if (pipe == INVALID_HANDLE_VALUE) {
    error.reason = "cannot create " + name;
    return nullptr;
  }
  return std::make_unique<PipeServer>(pipe, name);
}

}  // namespace varnel::caller
