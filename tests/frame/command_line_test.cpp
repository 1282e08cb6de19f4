// The server's command line: the forms it reads, and the exit status of a usage error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "server/frame/startup.h"

namespace frame = ossel::frame;

// Each row gives the arguments, whether parsing succeeds, and the port and help flag expected;
// 70000 is refused while 8123 and 0 are taken.
TEST(CommandLine, Forms) {
  struct Case {
    const char *name;
    std::vector<const char *> argv;
    bool ok;
    int port;
    bool help;
  } cases[] = {
      {"none", {"x"}, true, 0, false},
      {"spaced", {"x", "--port", "8123"}, true, 8123, false},
      {"equals", {"x", "--port=0"}, true, 0, false},
      {"help", {"x", "-h"}, true, 0, true},
      {"long help", {"x", "--help"}, true, 0, true},
      {"not a number", {"x", "--port", "abc"}, false, 0, false},
      {"missing value", {"x", "--port"}, false, 0, false},
      {"unknown", {"x", "--vault", "y"}, false, 0, false},
      {"out of range", {"x", "--port=70000"}, false, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    auto cl = frame::parse_command_line(static_cast<int>(c.argv.size()), c.argv.data(), err);
    // ASSERT returns from the whole test, so one row with the wrong outcome stops every row after
    // it; the parser's message is printed with the failure.
    ASSERT_EQ(cl.has_value(), c.ok) << err;
    if (cl) {
      EXPECT_EQ(cl->port, c.port);
      EXPECT_EQ(cl->help, c.help);
    } else {
      // Every refused form must leave a message in err.
      EXPECT_FALSE(err.empty());
    }
  }
}

TEST(CommandLine, UsageErrorsExitWithStatusTwo) {
  for (const char *arg : {"--port=abc", "--bogus"}) {
    SCOPED_TRACE(arg);
    const std::string cmd = std::string(OSSEL_SIDECAR_PATH) + " " + arg + " 2>/dev/null";
    // std::system runs the line through the shell, so the redirect inside it drops stderr.
    const int status = std::system(cmd.c_str());
    // WEXITSTATUS means something only once the process exited, rather than died of a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
  const int ok = std::system((std::string(OSSEL_SIDECAR_PATH) + " --help >/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(ok), 0);
}
