#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/confirm.h"
#include "platform/icmp.h"
#include "platform/ip_address.h"
#include "platform/shell.h"

namespace varnel::fake {

// What a shell request carried, copied out of the launcher's strings.
struct Launch {
  std::optional<std::u16string> verb, file, parameters, directory;
  platform::ShowMode show = platform::ShowMode::kNormal;
};

struct Question {
  std::u16string text, caption;
};

// How the fake ICMP service treats a request to one destination.
struct Echo {
  std::optional<std::uint32_t> sendError;  // the send fails at once with this code
  bool doneAtOnce = false;                 // completes within the send
  bool completes = true;                   // else it is still under way at every wait
  std::optional<std::uint32_t> reply = 7;  // the round-trip time in ms; nothing: no answer
  std::optional<std::uint64_t> replyUs;    // in µs, in its place
  // In place of a reply, an ICMP error of this type and code from `errorFrom`.
  std::optional<std::pair<std::uint8_t, std::uint8_t>> icmpError;
  platform::IpAddress errorFrom;
};

// Records what would have reached the operating system, in order, and
// answers with the outcomes a test sets.
struct Platform {
  std::vector<std::string> calls;

  std::vector<Launch> launches;
  std::vector<Question> questions;
  bool shellAccepts = true;
  platform::Answer answer = platform::Answer::kYes;

  std::map<std::string, platform::Ipv4Address> hosts;
  std::map<std::string, platform::IpAddress> anyFamilyHosts;  // resolved with either family
  std::map<std::string, std::string> environment;
  bool ipv6Pinged = true;  // else an IPv6 destination is kFamilyNotPinged
  std::uint32_t resolutionUs = 1;
  std::optional<platform::OptionRefusal> refusedOption;  // SetEchoOptions' answer
  bool eventsCreate = true;
  std::optional<std::uint32_t> icmpOpenError;
  std::map<platform::Ipv4Address, Echo> echoes;   // others, and IPv6 ones, get Echo{}
  std::uint32_t unspecifiedAddressError = 10049;  // a send to 0.0.0.0 fails with it
  std::map<std::uint32_t, std::u16string> systemMessages;
  std::uint32_t lastSystemError = 0;
  std::u16string standardError;
  std::uint64_t clockUs = 1'000'000;
  // The caller asks the run to end once this many requests were sent.
  std::optional<std::size_t> stopAfterSends;
  std::size_t sends = 0;
  std::vector<std::uint64_t> sentAtUs;  // the clock at each send
  // Pause k (from 0) ends that much late, as when the process is not run in
  // time.
  std::map<std::size_t, std::uint64_t> pauseLateUs;
  std::size_t pauses = 0;

  bool pipeOpens = true;
  bool messageMode = true;
  std::optional<std::uint32_t> bytesWritten;  // else all of the message
  bool writeSucceeds = true;
  std::vector<std::vector<std::uint8_t>> messages;
};

// A fresh recorder for each test.
Platform& Reset();
Platform& Get();

}  // namespace varnel::fake
