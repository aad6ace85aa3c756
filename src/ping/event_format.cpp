#include "ping/event_format.h"

#include <array>
#include <charconv>
#include <vector>

namespace varnel {
namespace {

constexpr std::array<std::string_view, 4> kKindWords = {"sent", "reply", "error", "lost"};
constexpr std::array<std::string_view, 4> kWhyWords = {"time-out", "stopped", "family", "refused"};
constexpr std::string_view kUnknown = "-";
// The fields of each kind after the head and the kind's word.
constexpr std::array<std::size_t, 4> kFieldCounts = {3, 8, 6, 3};

std::string Optional(const std::optional<std::uint8_t>& value) {
  return value ? std::to_string(*value) : std::string(kUnknown);
}

std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    fields.push_back(text.substr(0, blank));
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  }
  return fields;
}

template <typename T>
bool Number(std::string_view field, T& value) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return !field.empty() && error == std::errc() && end == field.data() + field.size();
}

bool OptionalByte(std::string_view field, std::optional<std::uint8_t>& value) {
  if (field == kUnknown) return true;
  std::uint8_t byte = 0;
  if (!Number(field, byte)) return false;
  value = byte;
  return true;
}

}  // namespace

std::string EventMessage(const LauncherEvent& event) {
  using Kind = LauncherEvent::Kind;
  std::string message(kEventHead);
  const auto add = [&](std::string_view field) { (message += ' ') += field; };
  add(kKindWords[static_cast<std::size_t>(event.kind)]);
  add(std::to_string(event.host));
  add(std::to_string(event.probe));
  add(std::to_string(event.atUs));
  if (event.kind == Kind::kReply) {
    add(std::to_string(event.roundTripUs));
    add(std::to_string(event.bytes));
    add(Optional(event.ttl));
    add(Optional(event.tos));
    add(event.from);
  } else if (event.kind == Kind::kError) {
    add(std::to_string(event.type));
    add(std::to_string(event.code));
    add(event.from);
  } else if (event.kind == Kind::kLost) {
    add(kWhyWords[static_cast<std::size_t>(event.why)]);
  }
  return message;
}

std::optional<LauncherEvent> ReadEventMessage(std::string_view message) {
  const std::vector<std::string_view> fields = Fields(message);
  if (fields.size() < 2 || fields[0] != kEventHead) return std::nullopt;
  LauncherEvent event;
  std::size_t kind = 0;
  while (kind < kKindWords.size() && kKindWords[kind] != fields[1]) ++kind;
  if (kind == kKindWords.size() || fields.size() < 2 + kFieldCounts[kind]) return std::nullopt;
  event.kind = static_cast<LauncherEvent::Kind>(kind);
  if (!Number(fields[2], event.host) || !Number(fields[3], event.probe) ||
      !Number(fields[4], event.atUs)) {
    return std::nullopt;
  }
  if (event.kind == LauncherEvent::Kind::kReply) {
    if (!Number(fields[5], event.roundTripUs) || !Number(fields[6], event.bytes) ||
        !OptionalByte(fields[7], event.ttl) || !OptionalByte(fields[8], event.tos) ||
        fields[9].empty()) {
      return std::nullopt;
    }
    event.from = fields[9];
  } else if (event.kind == LauncherEvent::Kind::kError) {
    if (!Number(fields[5], event.type) || !Number(fields[6], event.code) || fields[7].empty()) {
      return std::nullopt;
    }
    event.from = fields[7];
  } else if (event.kind == LauncherEvent::Kind::kLost && fields.size() > 5) {
    std::size_t why = 0;
    while (why < kWhyWords.size() && kWhyWords[why] != fields[5]) ++why;
    if (why < kWhyWords.size()) event.why = static_cast<LauncherEvent::Why>(why);
  }
  return event;
}

std::optional<std::vector<LauncherEvent>> ReadEventMessages(std::string_view message) {
  std::vector<LauncherEvent> events;
  for (;;) {
    const std::size_t end = message.find('\n');
    const auto event = ReadEventMessage(message.substr(0, end));
    if (!event) return std::nullopt;
    events.push_back(*event);
    if (end == std::string_view::npos) return events;
    message.remove_prefix(end + 1);
  }
}

}  // namespace varnel
