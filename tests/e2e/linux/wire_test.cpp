// What fping's options put on the wire, seen as the requests leave for the
// test network's silent hosts (a packet socket on the veth), beside what
// fping 5.1 sends with the same options.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "linux/nobody.h"
#include "linux/run_command.h"
#include "required_variable.h"
#include "responder/delayed_hosts.h"

namespace {

using varnel::e2e::Output;
using varnel::e2e::RunCommand;

// One echo request as it left: the IP fields that the options set.
struct Request {
  bool ipv6 = false;
  unsigned ttl = 0;  // IPv6: hop limit
  unsigned tos = 0;  // IPv6: traffic class
  bool dontFragment = false;
  std::size_t dataBytes = 0;
  std::string source;  // the last byte of the source address, in decimal
  bool operator==(const Request&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Request& r) {
  return out << (r.ipv6 ? "IPv6" : "IPv4") << " ttl " << r.ttl << " tos " << r.tos
             << (r.dontFragment ? " DF" : "") << " data " << r.dataBytes << " from ." << r.source;
}

// Reads one outgoing frame's IP packet; nothing for anything but an echo
// request.
std::optional<Request> Read(const unsigned char* packet, std::size_t size) {
  Request request;
  if (size >= 28 && packet[0] >> 4 == 4 && packet[9] == 1) {
    const std::size_t header = (packet[0] & 0x0F) * 4u;
    if (size < header + 8 || packet[header] != 8) return std::nullopt;
    request.ttl = packet[8];
    request.tos = packet[1];
    request.dontFragment = packet[6] & 0x40;
    request.dataBytes = (packet[2] << 8 | packet[3]) - header - 8;
    request.source = std::to_string(packet[15]);
    return request;
  }
  if (size >= 48 && packet[0] >> 4 == 6 && packet[6] == 58 && packet[40] == 128) {
    request.ipv6 = true;
    request.ttl = packet[7];
    request.tos = (packet[0] & 0x0F) << 4 | packet[1] >> 4;
    // IPv6 is never fragmented on the way: what don't-fragment asks of the
    // sender alone.
    request.dataBytes = (packet[4] << 8 | packet[5]) - 8;
    request.source = std::to_string(packet[23]);
    return request;
  }
  return std::nullopt;
}

// Every echo request that leaves by the silent host's veth while it runs.
class Capture {
 public:
  Capture() : socket_(::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL))) {
    sockaddr_ll device{};
    device.sll_family = AF_PACKET;
    device.sll_protocol = htons(ETH_P_ALL);
    device.sll_ifindex = static_cast<int>(if_nametoindex("vsilent0"));
    bind(socket_, reinterpret_cast<sockaddr*>(&device), sizeof device);
    const timeval step{0, 50'000};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
    reader_ = std::thread([this] {
      while (!stop_) {
        static unsigned char packet[65536];
        sockaddr_ll from{};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(socket_, packet, sizeof packet, 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (got <= 0 || from.sll_pkttype != PACKET_OUTGOING) continue;
        if (const auto request = Read(packet, static_cast<std::size_t>(got)))
          seen_.push_back(*request);
      }
    });
  }
  std::vector<Request> Stop() {
    stop_ = true;
    reader_.join();
    close(socket_);
    return seen_;
  }

 private:
  int socket_;
  std::atomic<bool> stop_ = false;
  std::thread reader_;
  std::vector<Request> seen_;
};

std::vector<Request> Sent(const std::string& command) {
  Capture capture;
  RunCommand(command);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return capture.Stop();
}

// The same requests as fping's for the same options, over both families,
// one to each silent host; called as fping, fping's 56 bytes of data.
TEST(Wire, RequestsCarryWhatTheOptionsSetAsFpingsDo) {
  const std::string silent = varnel::e2e::SilentHost(), silent6 = varnel::e2e::SilentHost6();
  const std::string link = varnel::e2e::Scratch("fping");
  std::filesystem::create_symlink(VARNEL_PING, link);
  struct Case {
    std::string options;
    std::vector<Request> expected;  // IPv4's, then IPv6's
  } const cases[] = {
      {"", {{false, 64, 0, true, 56, "1"}, {true, 64, 0, false, 56, "1"}}},
      {"-H 7 -O 0x20 -b 100", {{false, 7, 32, true, 100, "1"}, {true, 7, 32, false, 100, "1"}}},
      {"-M -b 0 -O 16", {{false, 64, 16, true, 0, "1"}, {true, 64, 16, false, 0, "1"}}},
      {"-S 10.77.0.1 -I vsilent0 -R", {{false, 64, 0, true, 56, "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const bool both = c.options.find("-S") == std::string::npos;
    const std::string hosts = " " + silent + (both ? " " + silent6 : "");
    const std::string args = " -c 1 -t 100 " + c.options + hosts;
    const auto ours = Sent(link + args);
    const auto theirs = Sent("fping" + args);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ours, c.expected);
  }
  std::filesystem::remove(link);
}

// Called by its own name, the launcher's own 32 bytes; the kernel's own
// choice of don't-fragment (path MTU discovery) unless -M.
TEST(Wire, ItsOwnNameSendsTheLaunchersData) {
  const std::string silent = varnel::e2e::SilentHost();
  const auto sent = Sent(VARNEL_PING " -c 1 -t 100 " + silent);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dataBytes, 32u);
}

// A setting that the system refuses fails the run, saying why.
TEST(Wire, ARefusedSettingFailsTheRun) {
  const Output output = RunCommand(VARNEL_PING " -S 10.9.9.9 -t 100 127.0.0.1");
  EXPECT_EQ(output.status, 4);
  EXPECT_NE(output.err.find("SetEchoOptions(source) failed with Cannot assign requested address"),
            std::string::npos)
      << output.err;
}

}  // namespace

// -k marks each request for routing, as fping's does: a rule of the test
// network sends marked requests nowhere, and only they fail. Without
// CAP_NET_ADMIN the launcher may not mark them, and the run fails saying so.
TEST(Wire, AMarkRoutesTheRequestsByItsRules) {
  const std::string answering = varnel::e2e::DelayedHosts(false).at(0).address;
  ASSERT_EQ(RunCommand("ip rule add fwmark 7717 table 7717 priority 7717 && "
                       "ip route add unreachable " +
                       answering + " table 7717")
                .status,
            0);
  const Output unmarked = RunCommand(VARNEL_PING " -c 1 -t 300 " + answering);
  const Output marked = RunCommand(VARNEL_PING " -c 1 -t 300 -k 7717 " + answering);
  RunCommand("ip rule del fwmark 7717 table 7717 priority 7717; ip route flush table 7717");
  EXPECT_EQ(unmarked.status, 0) << unmarked.err;
  EXPECT_EQ(marked.status, 1) << marked.out << marked.err;
  // Where nobody may ping at all (the run over datagram sockets), with
  // copies that nobody can run wherever the build lies (a clone in root's
  // home is out of nobody's reach).
  if (!varnel::e2e::ReallyRoot() || !varnel::e2e::NobodyMayPing()) return;
  const std::filesystem::path dir = varnel::e2e::Scratch("mark-for-nobody");
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  const std::string ping = varnel::e2e::CopyForNobody(VARNEL_PING, dir);
  const std::string launcher = varnel::e2e::CopyForNobody(VARNEL_LAUNCHER, dir);
  ASSERT_FALSE(ping.empty() || launcher.empty()) << "no copies that nobody may run in " << dir;
  const Output unprivileged =
      RunCommand("setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all " + ping +
                 " --launcher " + launcher + " -t 100 -k 1 127.0.0.1");
  EXPECT_EQ(unprivileged.status, 4);
  EXPECT_NE(unprivileged.err.find("SetEchoOptions(mark) failed with Operation not permitted"),
            std::string::npos)
      << unprivileged.err;
}
