// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "command_line_room.h"
#include "ping_call.h"
#include "platform/win32/wide.h"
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

// The launchers that Ping() waits for, for StopPings to end.
std::atomic<HANDLE> running[64];

// Reads the launcher's captured standard error on a thread of its own while
// the launcher runs, so that it never waits for room in the pipe.
struct ErrorsReader {
  HANDLE pipe;
  std::string text;
  static DWORD WINAPI Run(void* self) {
    auto* reader = static_cast<ErrorsReader*>(self);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      reader->text.append(buffer, got);
    }
    return 0;
  }
};

class WindowsProcess : public Process {
 public:
  WindowsProcess(HANDLE process, HANDLE errors) : process_(process) {
    for (auto& slot : running) {
      HANDLE none = nullptr;
      if (slot.compare_exchange_strong(none, process)) {
        slot_ = &slot;
        break;
      }
    }
    if (!errors) return;
    reader_ = std::make_unique<ErrorsReader>(ErrorsReader{errors, {}});
    thread_ = CreateThread(nullptr, 0, &ErrorsReader::Run, reader_.get(), 0, nullptr);
  }
  ~WindowsProcess() override {
    if (slot_) slot_->store(nullptr);
    if (thread_) {
      CancelSynchronousIo(thread_);
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
    if (reader_) CloseHandle(reader_->pipe);
    CloseHandle(process_);
  }
  bool Exited() override { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }
  void Terminate() override { TerminateProcess(process_, 0xFFFFFFFF); }
  bool WaitUntil(Clock::time_point deadline) override {
    return WaitForSingleObject(process_, MillisecondsUntil(deadline)) == WAIT_OBJECT_0;
  }
  std::optional<std::uint32_t> Wait() override {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }
  std::string CapturedErrors() override {
    if (!thread_) return {};
    WaitForSingleObject(thread_, INFINITE);
    return reader_->text;
  }
  HANDLE handle() const { return process_; }

 private:
  HANDLE process_;
  std::atomic<HANDLE>* slot_ = nullptr;
  std::unique_ptr<ErrorsReader> reader_;
  HANDLE thread_ = nullptr;
};

bool IsProgram(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring BesideThisProgram() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path(self, length);
  return path.substr(0, path.rfind(L'\\') + 1) + L"varnel-launch.exe";
}

std::wstring OnPath() {
  wchar_t found[MAX_PATH];
  const DWORD length =
      SearchPathW(nullptr, L"varnel-launch.exe", nullptr, MAX_PATH, found, nullptr);
  return length > 0 && length < MAX_PATH ? std::wstring(found, length) : std::wstring();
}

std::string Narrow(const std::wstring& wide) { return Utf16ToUtf8(platform::Utf16(wide.c_str())); }

// The standard error handle that the launcher inherits: the write end of a
// pipe whose read end is returned in `readEnd`, or the null device.
HANDLE InheritedErrors(LauncherErrors errors, HANDLE& readEnd) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (errors == LauncherErrors::kDiscard) {
    const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
    return null == INVALID_HANDLE_VALUE ? nullptr : null;
  }
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return nullptr;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  return writeEnd;
}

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

  Report Receive(Process& launcher, Clock::time_point deadline) override {
    Report report;
    const HANDLE process = static_cast<WindowsProcess&>(launcher).handle();
    if (!Complete(ConnectNamedPipe(pipe_, &overlapped_), process, deadline, true)) return report;
    report.connected = true;
    report.message.resize(2 * kReportSize);
    ResetEvent(overlapped_.hEvent);
    DWORD got = 0;
    const BOOL read = ReadFile(pipe_, report.message.data(),
                               static_cast<DWORD>(report.message.size()), nullptr, &overlapped_);
    if (!Complete(read, process, deadline, false) ||
        !GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
      got = 0;
    }
    report.message.resize(got);
    return report;
  }

 private:
  // Finishes an overlapped operation by the deadline; a connect also gives up
  // once the launcher has ended without connecting.
  bool Complete(BOOL started, HANDLE process, Clock::time_point deadline, bool isConnect) {
    const DWORD error = started ? ERROR_SUCCESS : GetLastError();
    if (started || error == ERROR_PIPE_CONNECTED) return true;
    if (error != ERROR_IO_PENDING) return false;
    const HANDLE handles[] = {overlapped_.hEvent, process};
    const DWORD count = isConnect ? 2 : 1;
    if (WaitForMultipleObjects(count, handles, FALSE, MillisecondsUntil(deadline)) ==
        WAIT_OBJECT_0) {
      return true;
    }
    // The launcher may have connected just before it ended.
    if (WaitForSingleObject(overlapped_.hEvent, 0) == WAIT_OBJECT_0) return true;
    CancelIo(pipe_);
    return false;
  }

  HANDLE pipe_;
  std::string name_;
  OVERLAPPED overlapped_ = {};
};

}  // namespace

// CreateProcessW takes 32,767 characters, its NUL included, for the quoted
// launcher, a blank and the text.
std::size_t CommandLineRoom(const std::string& launcher) {
  const std::size_t taken = CommandLineUnits(launcher) + 3 + 1;
  return taken < 32767 ? 32767 - taken : 0;
}

std::size_t CommandLineUnits(const std::string& text) { return Utf8ToUtf16(text).size(); }

void StopPings() {
  for (auto& slot : running) {
    if (const HANDLE process = slot.load()) TerminateProcess(process, 0xFFFFFFFF);
  }
}

std::string DefaultLauncher() {
  const wchar_t* chosen = _wgetenv(L"VARNEL_LAUNCH");
  if (chosen && *chosen) return Narrow(chosen);
  const std::wstring beside = BesideThisProgram();
  if (IsProgram(beside)) return Narrow(beside);
  return Narrow(OnPath());
}

std::unique_ptr<Process> Process::Start(const std::string& launcher, const std::string& commandLine,
                                        LauncherErrors errors) {
  const std::wstring application = Wide(launcher);
  std::wstring line = L"\"" + application + L"\" " + Wide(commandLine);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  HANDLE readEnd = nullptr;
  HANDLE child = nullptr;
  if (errors != LauncherErrors::kPassThrough) {
    child = InheritedErrors(errors, readEnd);
    if (!child) return nullptr;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = child;
  }
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr,
                                      child != nullptr, 0, nullptr, nullptr, &startup, &process);
  if (child) CloseHandle(child);
  if (!started) {
    if (readEnd) CloseHandle(readEnd);
    return nullptr;
  }
  CloseHandle(process.hThread);
  return std::make_unique<WindowsProcess>(process.hProcess, readEnd);
}

std::unique_ptr<ReportServer> ReportServer::Create(std::string& error) {
  static LONG counter = 0;
  const std::string name = "\\\\.\\pipe\\varnel-ping-" + std::to_string(GetCurrentProcessId()) +
                           "-" + std::to_string(InterlockedIncrement(&counter));
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
  const std::wstring sddl = CurrentUserOnly();
  if (sddl.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                          sddl.c_str(), SDDL_REVISION_1, &security.lpSecurityDescriptor, nullptr)) {
    error = "cannot restrict the pipe to the current user";
    return nullptr;
  }
  const HANDLE pipe = CreateNamedPipeW(
      Wide(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      kReportSize, kReportSize, 0, &security);
  LocalFree(security.lpSecurityDescriptor);
  if (pipe == INVALID_HANDLE_VALUE) {
    error = "cannot create " + name;
    return nullptr;
  }
  return std::make_unique<PipeServer>(pipe, name);
}

}  // namespace varnel::caller
