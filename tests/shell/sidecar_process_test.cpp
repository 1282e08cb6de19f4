// The server process: its access token, a free port, where the program is, start and stop, and
// death together with the shell.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "shell/src/sidecar_process.h"
#include "tests/support/temp_dir.h"

namespace shell = ossel::shell;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

// Draws two tokens and expects each to be 64 lowercase hex characters, that is 32 bytes, and the
// two to differ.
TEST(SidecarProcess, AccessTokensAre32FreshRandomBytes) {
  const std::string a = shell::make_access_token(), b = shell::make_access_token();
  for (const auto &t : {a, b}) {
    EXPECT_EQ(t.size(), 64u);
    // find_first_not_of returns npos only when every character is in the lowercase hex set, so
    // uppercase digits would fail here.
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
  }
  EXPECT_NE(a, b);
}

namespace {

// A stand-in server that reports how it was started, then waits to be killed.
std::filesystem::path _fake_server(const temp_dir &tmp) {
  // The script writes its reports beside itself in bin. It writes pid.tmp and then renames it, so
  // a waiter that sees pid never reads a half-written number. exec keeps the script's pid for
  // sleep, so the recorded pid is the process that must later end.
  const auto dir = tmp / "bin";
  const auto program = dir / "ossel-sidecar";
  write_file(program,
             "#!/bin/sh\n"
             "echo \"$@\" > \"$(dirname \"$0\")/args\"\n"
             "readlink /proc/self/fd/0 > \"$(dirname \"$0\")/stdin\"\n"
             "printf '%s\\n' \"$OSSEL_TOKEN\" > \"$(dirname \"$0\")/token\"\n"
             "echo $$ > \"$(dirname \"$0\")/pid.tmp\" && mv \"$(dirname \"$0\")/pid.tmp\" \"$(dirname \"$0\")/pid\"\n"
             "exec sleep 600\n");
  ::chmod(program.c_str(), 0755);
  return program;
}

// Polls every 20 ms. After the deadline it checks once more, so a condition that becomes true just
// at the deadline still counts.
bool _wait_for(const std::function<bool()> &done, int seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool _process_ended(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // An empty read of the stat file is taken to mean the process is gone.
  if (stat.empty()) return true;
  // The command name in /proc/<pid>/stat is in parentheses and may itself contain ')'. The last
  // ')' is therefore used, and the state letter is two characters after it. For example, "1234
  // (sleep) Z ..." has 'Z' at close + 2. The size check covers a truncated line.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

TEST(SidecarProcess, FreePortCanBeBoundAgain) {
  // The port must be positive and open to a fresh bind on loopback straight afterwards, so
  // pick_free_port must not leave it held.
  const auto port = shell::pick_free_port();
  EXPECT_GT(port, 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << std::strerror(errno);
  ::close(fd);
}

TEST(SidecarProcess, LocatingTheServer) {
  temp_dir tmp;
  struct Case {
    const char *name;
    std::filesystem::path exe;
    bool create;
    std::string error;
  } cases[] = {
      {"beside the shell", tmp / "bin" / "ossel-next", true, ""},
      {"missing", tmp / "empty" / "ossel-next", false,
       "spawn ossel sidecar: bundled sidecar missing at " + (tmp / "empty" / "ossel-sidecar").string()},
      {"no folder", "ossel-next", false, "spawn ossel sidecar: no parent of current_exe"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first case creates the program. The missing case's folder stays empty.
    if (c.create) write_file(c.exe.parent_path() / "ossel-sidecar", "");
    try {
      // When locate_sidecar returns, the case must have expected no error. When it throws, the
      // message must match the expected one exactly.
      EXPECT_EQ(shell::locate_sidecar(c.exe), c.exe.parent_path() / "ossel-sidecar");
      EXPECT_TRUE(c.error.empty());
    } catch (const shell::startup_error &e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(SidecarProcess, StartsWithPortAndNullInputAndStopsForGood) {
  temp_dir tmp;
  const auto program = _fake_server(tmp);
  shell::sidecar_record record;
  ::setenv("OSSEL_TOKEN", "inherited-from-the-shell", 1);
  record.child = shell::spawn_sidecar(program, 40123, "c0ffee");
  ::unsetenv("OSSEL_TOKEN");
  // pid is the last file the script writes, so once it exists the args, stdin and token files are
  // complete.
  ASSERT_TRUE(_wait_for([&] { return std::filesystem::exists(tmp / "bin" / "pid"); }));
  // The token reaches the server in its environment only, replacing any the shell inherited.
  EXPECT_EQ(read_file(tmp / "bin" / "args"), "--port 40123\n");
  EXPECT_EQ(read_file(tmp / "bin" / "token"), "c0ffee\n");
  // readlink on fd 0 names the file behind standard input, so "/dev/null" shows that the child's
  // input was redirected there.
  EXPECT_EQ(read_file(tmp / "bin" / "stdin"), "/dev/null\n");
  // The pid is copied first because stop_sidecar empties record.child.
  const pid_t pid = record.child->pid;
  shell::stop_sidecar(record);
  EXPECT_FALSE(record.child.has_value());
  EXPECT_TRUE(_process_ended(pid));
  shell::stop_sidecar(record);  // a second exit request finds nothing to do
}

TEST(SidecarProcess, ProgramThatCannotStartReportsTheSystemError) {
  temp_dir tmp;
  // With mode 0644 the file has no execute bit, so starting it fails with EACCES. The test expects
  // that error's text after the prefix, reported as a startup_error.
  write_file(tmp / "ossel-sidecar", "not a program");
  ::chmod((tmp / "ossel-sidecar").c_str(), 0644);
  try {
    shell::spawn_sidecar(tmp / "ossel-sidecar", 1, "t");
    ADD_FAILURE() << "expected a start-up error";
  } catch (const shell::startup_error &e) {
    EXPECT_EQ(std::string(e.what()), "spawn ossel sidecar: Permission denied");
  }
}

TEST(SidecarProcess, ServerDiesWithAKilledShell) {
  temp_dir tmp;
  const auto program = _fake_server(tmp);
  // A stand-in shell that starts the server and then is killed without any chance to clean up.
  const pid_t shell_pid = ::fork();
  ASSERT_GE(shell_pid, 0);
  if (shell_pid == 0) {
    try {
      shell::spawn_sidecar(program, 40124, "t");
    } catch (...) {
      ::_exit(3);
    }
    ::pause();
    ::_exit(0);
  }
  ASSERT_TRUE(_wait_for([&] { return std::filesystem::exists(tmp / "bin" / "pid"); }));
  const pid_t server = std::stoi(read_file(tmp / "bin" / "pid"));
  // The server must be running before the kill; otherwise the later check would prove nothing.
  EXPECT_FALSE(_process_ended(server));
  ::kill(shell_pid, SIGKILL);
  int status = 0;
  ::waitpid(shell_pid, &status, 0);
  EXPECT_TRUE(_wait_for([&] { return _process_ended(server); })) << "the server outlived its shell";
  // If the server survived, it is killed here so that its sleep does not outlive the test run.
  if (!_process_ended(server)) ::kill(server, SIGKILL);
}
