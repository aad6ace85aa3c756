#pragma once

// Runs programs as a user's shell would, and keeps what they print; the
// test program's scratch folder.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varnel::e2e {

struct Output {
  int status;
  std::string out, err;
};

// A folder of this run's own in the temporary directory, which other users
// and runs share; removed with all it holds when the run ends, whatever a
// test left in it.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const std::string made = testing::TempDir() + "varnel-ping-test-" + std::to_string(getpid());
    std::filesystem::create_directories(made);
    return made;
  }();
  return dir;
}

class RemoveScratch : public testing::Environment {
  void TearDown() override { std::filesystem::remove_all(ScratchDir()); }
};
inline testing::Environment* const removeScratch =
    testing::AddGlobalTestEnvironment(new RemoveScratch);

inline std::string Scratch(const std::string& name) { return ScratchDir() + "/" + name; }

// Runs a shell command line: tests quote what they pass.
inline Output RunCommand(const std::string& command) {
  const std::string errFile = Scratch("err");
  FILE* pipe = popen((command + " 2>" + errFile).c_str(), "r");
  Output output;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.out.append(buffer, got);
  output.status = WEXITSTATUS(pclose(pipe));
  std::ifstream err(errFile);
  std::stringstream text;
  text << err.rdbuf();
  output.err = text.str();
  std::remove(errFile.c_str());
  return output;
}

inline Output RunVarnelPing(const std::string& args) { return RunCommand(VARNEL_PING " " + args); }

// A line of standard output, and how long after the command's start it
// could be read.
struct TimedLine {
  std::string text;
  std::chrono::steady_clock::duration after;
};

// Runs a shell command line and reads its standard output line by line as
// it comes; standard error goes to the test's.
inline std::vector<TimedLine> ReadAsItComes(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<TimedLine> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    lines.push_back({line, std::chrono::steady_clock::now() - start});
    line.clear();
  }
  pclose(pipe);
  return lines;
}

}  // namespace varnel::e2e
