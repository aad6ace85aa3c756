#include "ping/extensions.h"

#include <charconv>

namespace varnel {
namespace {

constexpr std::string_view kMicrosecondsWord = "us";
constexpr std::string_view kIpv6Word = "ipv6";
constexpr std::string_view kHandOverWord = "handover";
constexpr std::string_view kEventsWord = "events";
constexpr std::string_view kStopWord = "stop=";
constexpr std::string_view kResolutionWord = "resolution=";

// Calls `each` with every word of `text`, a blank-separated list.
template <typename F>
void ForEachWord(std::string_view text, F each) {
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    // Leading or doubled blanks give empty words, which are dropped here.
    if (!word.empty()) each(word);
    // The npos case needs its own branch: npos + 1 wraps to 0, and the last word would be handed
    // out forever.
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  }
}

// The number after `name` in `word`, when `word` is `name` and a whole
// number of at most `most`.
std::optional<std::uint64_t> Value(std::string_view word, std::string_view name,
                                   std::uint64_t most) {
  if (!word.starts_with(name)) return std::nullopt;
  const std::string_view digits = word.substr(name.size());
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value > most) {
    return std::nullopt;
  }
  return value;
}

// The text after `name` in `word`, when it begins so and has some.
std::optional<std::string> Text(std::string_view word, std::string_view name) {
  if (!word.starts_with(name) || word.size() == name.size()) return std::nullopt;
  return std::string(word.substr(name.size()));
}

// The schedule's words, each setting one field of it; the first makes it.
void TakeSchedule(Extensions& taken, std::string_view word) {
  const auto schedule = [&]() -> ScheduleSettings& {
    if (!taken.schedule) taken.schedule.emplace();
    return *taken.schedule;
  };
  if (const auto v = Value(word, "interval=", kLongestScheduleUs); v && *v > 0) {
    schedule().intervalUs = *v;
  }
  if (const auto v = Value(word, "rounds=", UINT64_MAX)) schedule().rounds = *v;
  if (const auto v = Value(word, "period=", kLongestScheduleUs)) schedule().periodUs = *v;
  if (const auto v = Value(word, "retries=", kMostRetries)) {
    schedule().retries = static_cast<std::uint32_t>(*v);
  }
  if (const auto v = Value(word, "backoff=", kMostBackoffPermille); v && *v >= 1000) {
    schedule().backoffPermille = static_cast<std::uint32_t>(*v);
  }
  if (const auto v = Value(word, "first=", UINT64_MAX)) schedule().firstUs = *v;
}

void Take(Extensions& taken, std::string_view word) {
  TakeSchedule(taken, word);
  WireSettings& wire = taken.wire;
  if (word == kMicrosecondsWord) taken.microseconds = true;
  if (word == kIpv6Word) taken.ipv6 = true;
  if (word == kHandOverWord) taken.handOver = true;
  if (word == kEventsWord) taken.events = true;
  if (const auto stop = Value(word, kStopWord, UINT32_MAX)) {
    taken.stopEvent = static_cast<std::uint32_t>(*stop);
  }
  if (word == "df") wire.dontFragment = true;
  if (word == "random") wire.randomData = true;
  if (const auto size = Value(word, "size=", kMostDataBytes)) wire.size = std::uint16_t(*size);
  if (const auto tos = Value(word, "tos=", 255)) wire.tos = std::uint8_t(*tos);
  if (const auto ttl = Value(word, "ttl=", 255); ttl && *ttl > 0) wire.ttl = std::uint8_t(*ttl);
  if (const auto source = Text(word, "source=")) wire.source = *source;
  if (const auto device = Text(word, "device=")) wire.device = *device;
  if (const auto mark = Value(word, "mark=", UINT32_MAX); mark && *mark > 0) {
    wire.mark = static_cast<std::uint32_t>(*mark);
  }
}

}  // namespace

Extensions ReadExtensions(std::string_view asked) {
  Extensions taken;
  ForEachWord(asked, [&](std::string_view word) {
    Take(taken, word);
    // Set for unknown words too, but not for a value that is empty or all blanks, since no word
    // arrives then.
    taken.asked = true;
  });
  return taken;
}

std::string ExtensionWords(const Extensions& wanted) {
  const WireSettings& wire = wanted.wire;
  std::string words;
  const auto add = [&](std::string_view word) { (words += word) += ' '; };
  if (wanted.microseconds) add(kMicrosecondsWord);
  if (wanted.ipv6) add(kIpv6Word);
  if (wanted.handOver) add(kHandOverWord);
  if (wanted.events) add(kEventsWord);
  if (wanted.stopEvent) add(std::string(kStopWord) + std::to_string(*wanted.stopEvent));
  if (wire.size) add("size=" + std::to_string(*wire.size));
  if (wire.tos) add("tos=" + std::to_string(*wire.tos));
  if (wire.ttl) add("ttl=" + std::to_string(*wire.ttl));
  if (wire.dontFragment) add("df");
  if (wire.randomData) add("random");
  if (!wire.source.empty()) add("source=" + wire.source);
  if (!wire.device.empty()) add("device=" + wire.device);
  if (wire.mark) add("mark=" + std::to_string(*wire.mark));
  if (const auto& schedule = wanted.schedule) {
    add("interval=" + std::to_string(schedule->intervalUs));
    add("rounds=" + std::to_string(schedule->rounds));
    add("period=" + std::to_string(schedule->periodUs));
    if (schedule->retries > 0) add("retries=" + std::to_string(schedule->retries));
    if (schedule->backoffPermille != 1000) {
      add("backoff=" + std::to_string(schedule->backoffPermille));
    }
    if (schedule->firstUs) add("first=" + std::to_string(*schedule->firstUs));
  }
  if (!words.empty()) words.pop_back();
  return words;
}

std::string TakenMessage(const Extensions& taken, std::uint32_t resolutionUs) {
  std::string message(kTakenHead);
  const std::string words = ExtensionWords(taken);
  if (!words.empty()) message += " " + words;
  // With ipv6, a size of 64 and a resolution of 1000 this gives "TAKEN ipv6 size=64
  // resolution=1000".
  return message + " " + std::string(kResolutionWord) + std::to_string(resolutionUs);
}

std::optional<Extensions> ReadTakenMessage(std::string_view message) {
  if (message != kTakenHead && !message.starts_with(std::string(kTakenHead) + " ")) {
    return std::nullopt;
  }
  Extensions taken;
  ForEachWord(message.substr(kTakenHead.size()), [&](std::string_view word) {
    Take(taken, word);
    if (const auto resolution = Value(word, kResolutionWord, UINT32_MAX);
        resolution && *resolution > 0) {
      taken.resolutionUs = static_cast<std::uint32_t>(*resolution);
    }
  });
  return taken;
}

}  // namespace varnel
