#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/confirm.h"
#include "platform/posix/display.h"
#include "platform/posix/say_why.h"
#include "platform/posix/spawn.h"
#include "text/utf.h"

namespace varnel::platform {
namespace {

std::string WithoutCarriageReturns(const std::u16string& text) {
  std::string out = Utf16ToUtf8(text);
  std::erase(out, '\r');
  return out;
}

using posix::SayWhy;

constexpr char kNobody[] = "not started: nobody to answer the question ";

Answer Declined() {
  SayWhy("not started: the question was answered No");
  return Answer::kNo;
}

// zenity answers 0 for Yes and 1 for No; anything else is a failure to ask.
std::optional<Answer> AskWithZenity(const std::string& zenity, const std::u16string& text,
                                    const std::u16string& caption) {
  const int code = RunAndWait(
      zenity, {"zenity", "--question", "--no-markup", "--title=" + WithoutCarriageReturns(caption),
               "--text=" + WithoutCarriageReturns(text)});
  if (code == 0) return Answer::kYes;
  if (code == 1) return Declined();
  return std::nullopt;
}

bool IsYes(std::string line) {
  for (char& c : line) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return line == "y" || line == "yes";
}

// Without a terminal there is nobody to ask, and a caller that wanted the
// question asked did not want the launch to go ahead unasked. A launcher in
// a background job has nobody to ask either: reading the terminal would
// stop it until someone brought it to the foreground, with its caller
// waiting all along.
Answer AskOnTerminal(const std::u16string& text, const std::u16string& caption) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    SayWhy(std::string(kNobody) + "(no display and no terminal)");
    return Answer::kNo;
  }
  if (tcgetpgrp(tty) != getpgrp()) {
    close(tty);
    SayWhy(std::string(kNobody) + "(the launcher is not in the terminal's foreground)");
    return Answer::kNo;
  }
  // Only what is typed once the question stands may answer it: a "y" typed
  // ahead for something else must not start the program. The discard comes
  // before the question, never after: an answer typed the moment the
  // question appears would be thrown away, and the launcher would wait for
  // ever.
  tcflush(tty, TCIFLUSH);
  const std::string question =
      WithoutCarriageReturns(caption) + "\n" + WithoutCarriageReturns(text) + "[y/N] ";
  const bool asked = write(tty, question.data(), question.size()) == ssize_t(question.size());
  std::string line;
  char c;
  // A terminal left in raw mode hands over Enter as a carriage return.
  while (asked && line.size() < 64 && read(tty, &c, 1) == 1 && c != '\n' && c != '\r') {
    line += c;
  }
  close(tty);
  return asked && IsYes(line) ? Answer::kYes : Declined();
}

}  // namespace

// A display that cannot be reached (a stale DISPLAY over ssh) leaves the
// question to the terminal, as does a zenity that could not ask.
Answer AskYesNo(const std::u16string& text, const std::u16string& caption) {
  const std::string zenity = FindProgram("zenity");
  if (!zenity.empty() && posix::DisplayReachable()) {
    if (const auto answer = AskWithZenity(zenity, text, caption)) return *answer;
  }
  return AskOnTerminal(text, caption);
}

}  // namespace varnel::platform
