// Stands in for the launcher in ping mode and misbehaves as VARNEL_STAND_IN
// says, so that a caller's defences and its reading of what happened can be
// tried:
//   stall     connect to the caller's socket, then send nothing
//   linger    send a whole report of zeros, then do not end
//   flood     write 200 kB to standard error, then report zeros and end
//   vanish    end after 300 ms without a report
//   leave     leave a child behind that holds standard error open, then
//             report zeros and end
//   refuse    say that the ICMP service cannot be opened (EPERM), as the
//             launcher says it, then report no replies and end
//   no-service  the same for another reason (EMFILE)
//   fail      report zeros, then end with the launcher's failure, -1
// It never waits longer than 20 s, so a caller without its defence ends too.
// Before a report of zeros it says that it took what was asked, and that
// each host was sent and answered at once, as the launcher tells it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ping/report_format.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string line = argv[1];
  const std::size_t pipeAt = line.find('|', line.find('|') + 1) + 1;
  const std::string path = line.substr(pipeAt, line.find('|', pipeAt) - pipeAt);
  const char* behaviour = std::getenv("VARNEL_STAND_IN");
  const std::string name = behaviour ? behaviour : "";
  if (name == "vanish") {
    usleep(300'000);
    return 0;
  }
  if (name == "leave" && fork() == 0) {
    sleep(20);
    _exit(0);
  }
  if (name == "flood") {
    const std::string errors(200'000, 'e');
    for (std::size_t at = 0; at < errors.size();) {
      const ssize_t wrote = write(STDERR_FILENO, errors.data() + at, errors.size() - at);
      if (wrote <= 0) return 3;
      at += wrote;
    }
  }
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 4;
  if (name == "stall") {
    sleep(20);
    return 0;
  }
  const bool unopened = name == "refuse" || name == "no-service";
  if (unopened) {
    const std::string said = std::string(varnel::kDiagnosticHead)
                                 .append(varnel::kIcmpOpenCall)
                                 .append(varnel::kFailedWith) +
                             std::strerror(name == "refuse" ? EPERM : EMFILE) + "\n";
    if (write(STDERR_FILENO, said.data(), said.size()) != ssize_t(said.size())) return 3;
  }
  const char* asked = std::getenv("VARNEL_LAUNCH_EXTENSIONS");
  if (!unopened && asked) {
    std::vector<std::string> said = {std::string("TAKEN ") + asked + " resolution=1"};
    std::size_t hosts = 0;
    for (std::size_t at = line.find('|', pipeAt) + 1, end; at < line.size(); at = end + 1) {
      end = std::min(line.find('|', at), line.size());
      if (end > at) ++hosts;
    }
    for (std::size_t host = 0; host < hosts; ++host) {
      said.push_back("EVENT1 sent " + std::to_string(host) + " 0 1");
      said.push_back("EVENT1 reply " + std::to_string(host) + " 0 1 0 32 64 0 127.0.0.1");
    }
    for (const std::string& message : said) {
      if (send(fd, message.data(), message.size(), 0) != ssize_t(message.size())) return 5;
    }
  }
  const std::vector<char> report(1024, unopened ? 0xFF : 0);
  if (send(fd, report.data(), report.size(), 0) != 1024) return 5;
  if (name == "fail") return 255;
  if (name == "linger") sleep(20);
  return 0;
}
