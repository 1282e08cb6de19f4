#include "shell/src/sidecar_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "shell/src/identity.h"

namespace ossel::shell {

std::uint16_t pick_free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw startup_error("pick free port for sidecar", std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    const int err = errno;
    ::close(fd);
    throw startup_error("pick free port for sidecar", std::strerror(err));
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string make_access_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw startup_error("make access token", std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

fs::path locate_sidecar(const fs::path &own_exe) {
  fs::path exe = own_exe;
  if (exe.empty()) {
    std::error_code ec;
    exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw startup_error("spawn ossel sidecar", "cannot read current_exe: " + ec.message());
  }
  const fs::path dir = exe.parent_path();
  if (dir.empty()) throw startup_error("spawn ossel sidecar", "no parent of current_exe");
  const fs::path program = dir / SIDECAR_NAME;
  std::error_code ec;
  if (!fs::exists(program, ec)) throw startup_error("spawn ossel sidecar", "bundled sidecar missing at " + program.string());
  return program;
}

namespace {

// Everything the child needs is prepared before fork: after it only async-signal-safe calls run,
// because the shell has many threads (GTK, WebKit) whose locks may be held at fork time.
[[noreturn]] void _exec_child(const char *program, char *const argv[], char *const envp[], pid_t parent,
                              int report_fd) {
  // Tie the server's life to the shell's: a killed shell must not leave a server that keeps firing
  // reminders into the vault. The signal follows the forking thread, which is the main loop thread.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the shell died before the line above took effect

  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);

  const int nul = ::open("/dev/null", O_RDONLY);
  if (nul < 0 || ::dup2(nul, 0) < 0) {
    const int err = errno;
    (void)!::write(report_fd, &err, sizeof err);
    ::_exit(127);
  }
  if (nul != 0) ::close(nul);
  // Leave the server only the three standard streams and the failure report (closed by exec).
  if (report_fd > 3) ::close_range(3, report_fd - 1, 0);
  ::close_range(report_fd + 1, ~0U, 0);
  ::execve(program, argv, envp);
  const int err = errno;
  (void)!::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

child_process spawn_sidecar(const fs::path &program, std::uint16_t port, const std::string &token) {
  std::string prog = program.string();
  std::string port_text = std::to_string(port);
  std::string flag = "--port";
  std::vector<char *> argv = {prog.data(), flag.data(), port_text.data(), nullptr};
  // The shell's environment with OSSEL_TOKEN replaced by this launch's token.
  std::vector<std::string> env_text;
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, "OSSEL_TOKEN=", 12) != 0) env_text.emplace_back(*e);
  env_text.push_back("OSSEL_TOKEN=" + token);
  std::vector<char *> envp;
  for (auto &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw startup_error("spawn ossel sidecar", std::strerror(errno));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw startup_error("spawn ossel sidecar", std::strerror(err));
  }
  if (pid == 0) {
    ::close(report[0]);
    _exec_child(prog.c_str(), argv.data(), envp.data(), parent, report[1]);
  }
  ::close(report[1]);
  // The report pipe closes on a successful exec; an errno arrives only when the start failed.
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    throw startup_error("spawn ossel sidecar", std::strerror(err));
  }
  return child_process{pid};
}

void stop_sidecar(sidecar_record &record) {
  std::optional<child_process> child;
  {
    std::lock_guard<std::mutex> hold(record.lock);
    child.swap(record.child);
  }
  if (!child || child->pid <= 0) return;
  ::kill(child->pid, SIGKILL);
  int status = 0;
  while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace ossel::shell
