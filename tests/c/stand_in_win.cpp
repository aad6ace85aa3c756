// Stands in for the launcher in ping mode on Windows and misbehaves as
// VARNEL_STAND_IN says, so that the C interface's reading of what happened
// can be tried through a DLL:
//   vanish    end after 300 ms without a report
//   refuse    say that the ICMP service cannot be opened, as the launcher
//             says it, then report no replies and end
//   fail      report zeros, then end with the launcher's failure, -1
// The command line is the launcher's: "ICMP|timeout|pipename|host|...|".
#include <windows.h>

#include <cstring>
#include <string>

#include "ping/report_format.h"

namespace {

bool WriteAll(HANDLE to, const std::string& data) {
  DWORD wrote = 0;
  return WriteFile(to, data.data(), DWORD(data.size()), &wrote, nullptr) && wrote == data.size();
}

}  // namespace

int main() {
  const char* found = std::strstr(GetCommandLineA(), "ICMP|");
  if (!found) return 2;
  const std::string line = found;
  const std::size_t pipeAt = line.find('|', line.find('|') + 1) + 1;
  const std::string path = line.substr(pipeAt, line.find('|', pipeAt) - pipeAt);
  char behaviour[32] = {};
  GetEnvironmentVariableA("VARNEL_STAND_IN", behaviour, sizeof behaviour);
  const std::string name = behaviour;
  if (name == "vanish") {
    Sleep(300);
    return 0;
  }
  const HANDLE to = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (to == INVALID_HANDLE_VALUE) return 4;
  if (name == "refuse") {
    // In the system's own words, as the launcher says it (Wine's differ
    // from Windows').
    char reason[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   ERROR_ACCESS_DENIED, 0, reason, sizeof reason, nullptr);
    const std::string said = std::string(varnel::kDiagnosticHead)
                                 .append(varnel::kIcmpOpenCall)
                                 .append(varnel::kFailedWith) +
                             reason;
    if (!WriteAll(GetStdHandle(STD_ERROR_HANDLE), said)) return 3;
  }
  if (!WriteAll(to, std::string(1024, name == "refuse" ? '\xFF' : '\0'))) return 5;
  CloseHandle(to);
  return name == "fail" ? -1 : 0;
}
