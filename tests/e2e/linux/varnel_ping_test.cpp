// Runs the built varnel-ping as a user would, inside the test's namespace.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "required_variable.h"

namespace {

struct Output {
  int status;
  std::string out, err;
};

// Arguments are passed through the shell: tests quote them.
Output RunVarnelPing(const std::string& args) {
  const std::string errFile = testing::TempDir() + "varnel-ping.err";
  FILE* pipe = popen((VARNEL_PING " " + args + " 2>" + errFile).c_str(), "r");
  Output output;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.out.append(buffer, got);
  output.status = WEXITSTATUS(pclose(pipe));
  std::ifstream err(errFile);
  std::stringstream text;
  text << err.rdbuf();
  output.err = text.str();
  return output;
}

TEST(VarnelPing, PrintsOneRowPerHostInOrder) {
  const std::string silent = varnel::e2e::SilentHost();
  const Output table = RunVarnelPing("--timeout 300 localhost " + silent + " 127.0.0.1");
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "HOST       RTT\nlocalhost  0 ms\n" + silent + "  no reply\n127.0.0.1  0 ms\n");
  const Output json = RunVarnelPing("--json --timeout=300 " + silent + " 127.0.0.1");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "[{\"host\":\"" + silent +
                          "\",\"rtt_ms\":null},{\"host\":\"127.0.0.1\",\"rtt_ms\":0}]\n");
}

TEST(VarnelPing, SaysWhyInOneLine) {
  std::string hosts257;
  for (int i = 0; i < 257; ++i) hosts257 += " 127.0.0.1";
  struct Case {
    std::string args;
    int status;
    std::string err;
  } const cases[] = {
      {"", 2, "varnel-ping: no host given (see --help)\n"},
      {"'a|b'", 2, "varnel-ping: a host must not hold \"|\": a|b (see --help)\n"},
      {hosts257, 2, "varnel-ping: at most 256 hosts, not 257 (see --help)\n"},
      {"--launcher /bin/false 127.0.0.1", 1, "varnel-ping: no report arrived\n"},
      {"--launcher /nonexistent 127.0.0.1", 1, "varnel-ping: cannot start /nonexistent\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 40));
    const Output output = RunVarnelPing(c.args);
    EXPECT_EQ(output.status, c.status);
    EXPECT_EQ(output.err, c.err);
    EXPECT_EQ(output.out, "");
  }
}

}  // namespace
