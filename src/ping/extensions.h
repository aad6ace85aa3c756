#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a caller may ask of the launcher beyond the original protocol, and
// how the launcher says what it took. A caller of the original protocol
// never sets kExtensionsVariable, and gets the original launcher: IPv4
// only, whole milliseconds, one message.
//
// A caller that asks sets kExtensionsVariable in the launcher's environment
// to words separated by blanks; words that a launcher does not know it
// leaves alone. Before its report, the launcher then sends one message of
// its own, whatever it took: kTakenHead and the words it took, and
// "resolution=N", the microseconds that its system's times are whole
// multiples of. A report
// that comes without that message is the original one, whatever was asked:
// a launcher older than the words.
//
// - kMicroseconds: each slot holds the round-trip time in microseconds (up
//   to kLongestSlotTime, about 71 minutes; a longer one holds that).
// - kIpv6: a host resolves to the first address of either family that the
//   resolver gives, and an IPv6 host is pinged with ICMPv6 echo; where the
//   system cannot, its slot holds kFamilyNotPinged, never kNoReply.
namespace varnel {

inline constexpr std::string_view kExtensionsVariable = "VARNEL_LAUNCH_EXTENSIONS";
inline constexpr std::string_view kMicrosecondsWord = "us";
inline constexpr std::string_view kIpv6Word = "ipv6";
inline constexpr std::string_view kTakenHead = "TAKEN";
inline constexpr std::string_view kResolutionWord = "resolution=";

inline constexpr std::uint32_t kFamilyNotPinged = 0xFFFFFFFE;
inline constexpr std::uint32_t kLongestSlotTime = 0xFFFFFFFD;

struct Extensions {
  bool microseconds = false;
  bool ipv6 = false;
  std::uint32_t resolutionUs = 1000;  // what the launcher said, in its message
  bool asked = false;                 // the variable held a word, known or not
};

namespace extensions_detail {

// Calls `each` with every word of `text`, a blank-separated list.
template <typename F>
void ForEachWord(std::string_view text, F each) {
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    if (!word.empty()) each(word);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  }
}

inline void Take(Extensions& taken, std::string_view word) {
  if (word == kMicrosecondsWord) taken.microseconds = true;
  if (word == kIpv6Word) taken.ipv6 = true;
}

}  // namespace extensions_detail

// The extensions that the variable's value asks for.
inline Extensions ReadExtensions(std::string_view asked) {
  Extensions taken;
  extensions_detail::ForEachWord(asked, [&](std::string_view w) {
    extensions_detail::Take(taken, w);
    taken.asked = true;
  });
  return taken;
}

// The words that ask for `wanted`, as the variable's value.
inline std::string ExtensionWords(const Extensions& wanted) {
  std::string words;
  if (wanted.microseconds) words += std::string(kMicrosecondsWord) + " ";
  if (wanted.ipv6) words += std::string(kIpv6Word) + " ";
  if (!words.empty()) words.pop_back();
  return words;
}

// The launcher's message that says what it took.
inline std::string TakenMessage(const Extensions& taken, std::uint32_t resolutionUs) {
  std::string message(kTakenHead);
  const std::string words = ExtensionWords(taken);
  if (!words.empty()) message += " " + words;
  return message + " " + std::string(kResolutionWord) + std::to_string(resolutionUs);
}

// What a message from the launcher says it took, or nothing when it is no
// such message.
inline std::optional<Extensions> ReadTakenMessage(std::string_view message) {
  if (message != kTakenHead && !message.starts_with(std::string(kTakenHead) + " ")) {
    return std::nullopt;
  }
  Extensions taken;
  extensions_detail::ForEachWord(message.substr(kTakenHead.size()), [&](std::string_view w) {
    extensions_detail::Take(taken, w);
    if (!w.starts_with(kResolutionWord)) return;
    const std::string_view number = w.substr(kResolutionWord.size());
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc() && end == number.data() + number.size() && value > 0) {
      taken.resolutionUs = value;
    }
  });
  return taken;
}

}  // namespace varnel
