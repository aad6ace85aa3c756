#include "app/launch_request.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "text/shown_text.h"

namespace varnel {
namespace {

const char16_t* TextOrNull(const std::u16string& text) {
  return text.empty() ? nullptr : text.c_str();
}

// The user decides on what the question shows, so a value must not be able
// to show something else: controls, reordering and invisible characters
// are shown escaped, long runs of blanks by their count, and a value that
// does not fit is cut with a note of what is left out. The request itself
// keeps the values as they are.
constexpr std::u16string_view kLines[] = {u"Launching:\r\nBinary path: ", u"\r\nCommand-line: ",
                                          u"\r\nWorking dir : ", u"\r\n\r\nProceed?\r\n"};
constexpr std::u16string_view kNull = u"(null)";

// Shares `room` among the values as evenly as their lengths allow: a value
// shorter than its share leaves the rest to the longer ones, so each line
// keeps as much as it can and none is pushed out.
std::vector<std::size_t> Shares(const std::vector<std::size_t>& lengths, std::size_t room) {
  std::vector<std::size_t> order(lengths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return lengths[a] < lengths[b]; });
  std::vector<std::size_t> shares(lengths.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t share = std::min(lengths[order[k]], room / (order.size() - k));
    shares[order[k]] = share;
    room -= share;
  }
  return shares;
}

}  // namespace

platform::ShellRequest BuildExecInfo(const std::vector<std::u16string>& tokenList,
                                     const std::u16string& parameter) {
  platform::ShellRequest execInfo;
  execInfo.verb = u"open";
  execInfo.file = TextOrNull(tokenList[2]);
  execInfo.parameters = TextOrNull(parameter);
  execInfo.directory = TextOrNull(tokenList[4]);
  execInfo.show =
      tokenList[1] == u"SW_SHOWNA" ? platform::ShowMode::kNoActivate : platform::ShowMode::kNormal;
  return execInfo;
}

std::u16string FormatPrompt(const platform::ShellRequest& execInfo) {
  const char16_t* const members[] = {execInfo.file, execInfo.parameters, execInfo.directory};
  std::size_t room = kPromptCapacity - 1;
  for (const auto line : kLines) room -= line.size();
  std::vector<std::size_t> lengths;
  for (const char16_t* member : members) {
    lengths.push_back(member ? ShownWithin(member, SIZE_MAX).size() : kNull.size());
  }
  const std::vector<std::size_t> shares = Shares(lengths, room);
  std::u16string prompt(kLines[0]);
  for (std::size_t i = 0; i < std::size(members); ++i) {
    prompt += members[i] ? ShownWithin(members[i], shares[i]) : kNull;
    prompt += kLines[i + 1];
  }
  return prompt;
}

}  // namespace varnel
