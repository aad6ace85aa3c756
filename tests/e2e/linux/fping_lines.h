#pragma once

// Lines of varnel-ping and of fping side by side: the same text once their
// times are masked, and times within a tolerance, written with fping's
// decimals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "linux/run_command.h"

namespace varnel::e2e::fping_lines {

inline bool IsNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos;
}

// A line with its times taken out and its sizes masked: a time stamp "[T]",
// the elapsed seconds "T", a number before "ms" or "avg", min/avg/max and
// each value of a -C summary "T", each such time kept in `times` as
// written; the byte count "N". Counts stay as they are.
struct Line {
  std::string masked;
  std::vector<std::string> times;
  bool operator<(const Line& other) const { return masked < other.masked; }
};

inline Line Read(const std::string& line) {
  // The words, and the blanks before each, kept as they are.
  std::vector<std::string> words, blanks;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t word = std::min(line.find_first_not_of(' ', at), line.size());
    const std::size_t end = std::min(line.find(' ', word), line.size());
    blanks.push_back(line.substr(at, word - at));
    words.push_back(line.substr(word, end - word));
    at = end;
  }
  const bool probes = words.size() > 2 && words[1] == ":" &&
                      std::all_of(words.begin() + 2, words.end(), [](const std::string& word) {
                        return word == "-" || IsNumber(word);
                      });
  Line read;
  for (std::size_t k = 0; k < words.size(); ++k) {
    std::string word = words[k];
    const std::string next = k + 1 < words.size() ? words[k + 1] : "";
    const std::size_t open = word.starts_with("(") ? 1 : 0;
    if (k == 0 && word.starts_with("[") && word.ends_with("]")) {
      word = "[T]";
    } else if (IsNumber(word) && next.starts_with("sec")) {
      word = "T";
    } else if (IsNumber(word.substr(open)) && (next.starts_with("ms") || next.starts_with("avg"))) {
      read.times.push_back(word.substr(open));
      word = word.substr(0, open) + "T";
    } else if (IsNumber(word) && next.starts_with("bytes")) {
      word = "N";
    } else if (k > 1 && words[k - 1] == "=" && words[k - 2] == "min/avg/max") {
      std::istringstream triple(word);
      for (std::string time; std::getline(triple, time, '/');) read.times.push_back(time);
      word = "T/T/T";
    } else if (probes && k > 1 && IsNumber(word)) {
      read.times.push_back(word);
      word = "T";
    }
    read.masked += blanks[k] + word;
  }
  return read;
}

// The lines of `text`, in the order of their masked text: fping prints a
// probe's line as its reply comes, varnel-ping when the round ends.
inline std::vector<Line> Lines(const std::string& text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(Read(line));
  std::stable_sort(lines.begin(), lines.end());
  return lines;
}

inline std::size_t Decimals(const std::string& time) {
  const std::size_t dot = time.find('.');
  return dot == std::string::npos ? 0 : time.size() - dot - 1;
}

// How far apart two runs' times of one host may lie: the responder and
// loopback answer within a millisecond on an idle machine, and a loaded one
// (a load of 20 on two cores) wakes the responder late by some.
inline constexpr double kToleranceMs = 10;

// The decimals that fping gives a time of `ms`: the shorter, the more.
inline std::size_t FpingDecimals(double ms) { return ms < 1 ? 3 : ms < 10 ? 2 : ms < 100 ? 1 : 0; }

// Whether `time` is written with fping's decimals for it; a time rounded up
// across a step keeps the decimals of the step below ("1.000").
inline bool FpingWritten(const std::string& time) {
  const double ms = std::stod(time);
  const std::size_t decimals = Decimals(time);
  return decimals == FpingDecimals(ms) ||
         (decimals == FpingDecimals(ms) + 1 && (ms == 1 || ms == 10 || ms == 100));
}

// The same lines as fping's, each time within `toleranceMs` (and 10%) of
// fping's and written with fping's decimals for its own value (fping's own
// lines are held to the same rule).
inline void ExpectSameLines(const std::string& ours, const std::string& fping, double toleranceMs) {
  const std::vector<Line> mine = Lines(ours), theirs = Lines(fping);
  ASSERT_EQ(mine.size(), theirs.size()) << ours << "\nfping:\n" << fping;
  for (std::size_t k = 0; k < mine.size(); ++k) {
    ASSERT_EQ(mine[k].masked, theirs[k].masked) << ours << "\nfping:\n" << fping;
    ASSERT_EQ(mine[k].times.size(), theirs[k].times.size()) << mine[k].masked;
    for (std::size_t t = 0; t < mine[k].times.size(); ++t) {
      const std::string& a = mine[k].times[t];
      const std::string& b = theirs[k].times[t];
      EXPECT_TRUE(FpingWritten(a)) << mine[k].masked << ": " << a;
      EXPECT_TRUE(FpingWritten(b)) << mine[k].masked << ": fping's " << b;
      const double fpingMs = std::stod(b);
      EXPECT_NEAR(std::stod(a), fpingMs, toleranceMs + fpingMs * 0.1)
          << mine[k].masked << ": " << a << " beside " << b;
    }
  }
}

// One run beside fping's: the same status, and the same lines on each
// stream.
inline void ExpectSameRun(const Output& ours, const Output& fping) {
  EXPECT_EQ(ours.status, fping.status) << ours.err;
  ExpectSameLines(ours.out, fping.out, kToleranceMs);
  ExpectSameLines(ours.err, fping.err, kToleranceMs);
}

// fping's time-out beside varnel-ping's, on the same hosts, for each form.
inline void ExpectFormsAsFping(const std::vector<std::string>& forms) {
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    // fping retries 3 times unless told; varnel-ping tries once unless told.
    const std::string retries = form.find("-r ") == std::string::npos ? " -r 0" : "";
    const Output fping = RunCommand("fping -t 300" + retries + " " + form);
    ExpectSameRun(RunVarnelPing("-t 300 " + form), fping);
  }
}

// The masked text alone, for lines with no fping to stand beside.
inline std::vector<std::string> Masked(const std::string& text) {
  std::vector<std::string> masked;
  for (const Line& line : Lines(text)) masked.push_back(line.masked);
  return masked;
}

}  // namespace varnel::e2e::fping_lines
