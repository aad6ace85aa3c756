#include <string_view>

#include "fuzz_text.h"
#include "ping/event_format.h"

// Any bytes from a launcher's pipe: a message that reads as events says
// each event again in a form that reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const auto events = varnel::ReadEventMessages(message);
  if (!events) return 0;
  FUZZ_CHECK(!events->empty());
  for (const varnel::LauncherEvent& event : *events) {
    const std::string said = varnel::EventMessage(event);
    FUZZ_CHECK(varnel::ReadEventMessage(said) == event);
  }
  return 0;
}
