// A whole run through the dispatch against the fake system, checking the
// launcher's contract with its caller.
#include "app/dispatch.h"
#include "fakes/fake_platform.h"
#include "fuzz_text.h"
#include "ping/report_format.h"
#include "text/tokenize.h"

namespace {

// Matches by prefix, so a check can rule out a kind of call whatever arguments were recorded
// behind its name.
bool Called(const std::string& prefix) {
  for (const auto& call : varnel::fake::Get().calls) {
    if (call.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

// Byte 0 sets how the fake system behaves; the rest is the command line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  auto& fake = varnel::fake::Reset();
  fake.hosts = {{"127.0.0.1", {127, 0, 0, 1}}, {"a", {192, 0, 2, 1}}};
  fake.echoes[{0, 0, 0, 0}].sendError = 1214;
  fake.echoes[{192, 0, 2, 1}].completes = false;
  // Each low bit of byte 0 switches one behaviour on its own. A value of 5, for example, makes the
  // shell accept, the answer Yes and the pipe fail to open, with message mode and the ICMP service
  // left working.
  fake.shellAccepts = data[0] & 1;
  fake.answer = data[0] & 2 ? varnel::platform::Answer::kNo : varnel::platform::Answer::kYes;
  fake.pipeOpens = !(data[0] & 4);
  fake.messageMode = !(data[0] & 8);
  if (data[0] & 16) fake.icmpOpenError = 5;
  const std::u16string cmdLine = FuzzText(data + 1, size - 1);

  const int status = varnel::DispatchMode(cmdLine);
  FUZZ_CHECK(status == 0 || status == -1);
  std::u16string parameter;
  if (std::u16string_view(cmdLine).starts_with(u"ICMP|")) {
    const auto fields = varnel::Tokenize(cmdLine, u"|", varnel::kMaxFields, parameter);
    // A field counts only once its delimiter has come: "ICMP|500|p|a|" has four fields and may
    // run, while "ICMP|500|p|a" has three, with "a" left in the remainder, and must be refused
    // before any lookup or pipe.
    const bool refused = fields.size() < 4 || fields.size() > 259;
    FUZZ_CHECK(!refused || (!Called("open pipe") && !Called("resolve") && status == -1));
    FUZZ_CHECK(fake.messages.size() <= 1);
    for (const auto& message : fake.messages) {
      FUZZ_CHECK(message.size() == 1024);
      const auto slots = varnel::DecodeReport(message, varnel::kReportSlots);
      // Slots are filled from the front, one for each host, so the first slot behind the hosts is
      // the field count less the fields before them.
      for (std::size_t k = fields.size() - varnel::kFieldsBeforeHosts; k < slots.size(); ++k)
        FUZZ_CHECK(slots[k] == varnel::kNoReply);
    }
    // This holds in one direction only: success needs the one message, while a failing run may
    // have sent none or one.
    FUZZ_CHECK(status != 0 || fake.messages.size() == 1);
    FUZZ_CHECK(fake.launches.empty() && fake.questions.empty());
  } else {
    const auto fields = varnel::Tokenize(cmdLine, u"|", 5, parameter);
    FUZZ_CHECK(fields.size() == 5 || (fake.launches.empty() && fake.questions.empty()));
    FUZZ_CHECK(status != 0 || fake.launches.size() == 1);
    FUZZ_CHECK(fake.messages.empty() && !Called("open pipe"));
  }
  return 0;
}
