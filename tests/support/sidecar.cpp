#include "tests/support/sidecar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ossel::test {

std::map<std::string, std::string> isolated_env(const fs::path &root) {
  return {
      {"HOME", (root / "home").string()},
      {"XDG_DATA_HOME", (root / "xdg-data").string()},
      {"XDG_CONFIG_HOME", (root / "xdg-config").string()},
      {"XDG_CACHE_HOME", (root / "xdg-cache").string()},
      // A closed loopback port: nothing leaves the machine.
      {"RIVIZOZ_BASE_OVERRIDE", "http://127.0.0.1:9"},
      // No session bus: secrets never reach the developer's own keyring.
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-session-bus").string()},
  };
}

// The server's standard output, read on its own thread for as long as the server runs.
struct sidecar::output_state {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  bool ended = false;
};

namespace {

// Reads `fd` into `out` until end of file or until a byte arrives on `wake`; closes both.
void read_output(int fd, int wake, const std::shared_ptr<sidecar::output_state> &out);

}  // namespace

sidecar::sidecar(sidecar_options opts) : _opts(std::move(opts)) {
  const fs::path built = OSSEL_SIDECAR_PATH;
  // The program folder decides the app root, so each server gets its own copy of the program.
  fs::path bindir = _opts.installed ? root() / "prefix" / "bin" : root() / "app";
  fs::create_directories(bindir);
  _exe = bindir / "ossel-sidecar";
  std::error_code ec;
  fs::create_hard_link(built, _exe, ec);
  if (ec) fs::copy_file(built, _exe, fs::copy_options::overwrite_existing);
  if (_opts.installed) {
    fs::create_directories(root() / "prefix" / "share" / "ossel");
    fs::copy(fs::path(OSSEL_SOURCE_DIR) / "seed-vault", root() / "prefix" / "share" / "ossel" / "seed-vault",
             fs::copy_options::recursive);
  } else if (_opts.seed_default_vault) {
    fs::create_directories(vault());
  }
  fs::create_directories(home());
  if (!_opts.state_json.empty()) write_file(data_dir() / "state.json", _opts.state_json);
  start();
}

sidecar::~sidecar() { stop(); }

fs::path sidecar::app_root() const {
  if (_opts.installed) return root() / "xdg-data" / "ossel";
  return root() / "app";
}

void sidecar::start() {
  if (_pid > 0) return;
  // Close-on-exec: no other child (a second server, a shell command) keeps these pipes open.
  // The wake channel is a socket pair: telling a reader that already ended raises no SIGPIPE.
  int out[2], wake[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wake) != 0)
    throw std::runtime_error("pipe failed");
  auto env = isolated_env(root());
  env["OSSEL_TOKEN"] = test_token;
  for (const auto &[k, v] : _opts.env) env[k] = v;
  std::vector<std::string> env_strings;
  for (char **e = environ; *e; ++e) {
    std::string s = *e;
    if (!env.count(s.substr(0, s.find('=')))) env_strings.push_back(s);
  }
  for (const auto &[k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<std::string> args = {_exe.string(), "--port", "0"};
  for (const auto &a : _opts.args) args.push_back(a);

  // Everything the child needs is made before the fork: the fake services' threads may hold the
  // allocator's lock at that moment, and a child that allocates would then wait for it forever.
  const std::string err_path = (root() / "sidecar.stderr").string();
  std::vector<char *> argv, envp;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  _pid = ::fork();
  if (_pid == 0) {
    ::dup2(out[1], 1);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err >= 0) ::dup2(err, 2);
    ::close(out[0]);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  _out = std::make_shared<output_state>();
  _wake = wake[1];
  _reader = std::thread(read_output, out[0], wake[0], _out);
  // The server prints its address once it has bound the port and run its start-up hooks.
  // Background start-up work (device registration) may print its own line first.
  std::string text;
  {
    std::unique_lock lock(_out->mutex);
    auto whole_line = [&] {
      const auto at = _out->text.find("listening on");
      return at != std::string::npos && _out->text.find('\n', at) != std::string::npos;
    };
    _out->changed.wait_for(lock, std::chrono::seconds(60), [&] { return whole_line() || _out->ended; });
    if (whole_line()) text = _out->text;
  }
  const auto at = text.find("127.0.0.1:", text.find("listening on"));
  if (text.empty() || at == std::string::npos) {
    stop();
    throw std::runtime_error("ossel-sidecar did not start: " + stderr_text());
  }
  _port = std::stoi(text.substr(at + 10));
  httplib::Client cli = client();
  for (int i = 0; i < 100; ++i) {
    if (auto res = cli.Get("/health")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("ossel-sidecar does not answer /health");
}

void sidecar::stop() {
  if (_pid > 0) {
    ::kill(_pid, SIGKILL);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
  }
  // A process the server started may still hold its output open: the reader is told to end.
  if (_wake >= 0) {
    const char b = 0;
    (void)!::send(_wake, &b, 1, MSG_NOSIGNAL);
    ::close(_wake);
    _wake = -1;
  }
  if (_reader.joinable()) _reader.join();
}

std::string sidecar::output() const {
  if (!_out) return "";
  std::lock_guard lock(_out->mutex);
  return _out->text;
}

bool sidecar::wait_for_output(const std::string &text, std::chrono::milliseconds timeout) const {
  if (!_out) return false;
  std::unique_lock lock(_out->mutex);
  return _out->changed.wait_for(lock, timeout, [&] {
    return _out->text.find(text) != std::string::npos || _out->ended;
  }) && _out->text.find(text) != std::string::npos;
}

namespace {

void read_output(int fd, int wake, const std::shared_ptr<sidecar::output_state> &out) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  char buf[4096];
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(out->mutex);
    out->text.append(buf, static_cast<std::size_t>(n));
    out->changed.notify_all();
  }
  ::close(fd);
  ::close(wake);
  std::lock_guard lock(out->mutex);
  out->ended = true;
  out->changed.notify_all();
}

}  // namespace

httplib::Client sidecar::client() const {
  httplib::Client cli("127.0.0.1", _port);
  cli.set_connection_timeout(5);
  cli.set_read_timeout(30);
  cli.set_bearer_token_auth(test_token);
  return cli;
}

std::string sidecar::stderr_text() const { return read_file(root() / "sidecar.stderr"); }

nlohmann::ordered_json json_of(const httplib::Result &res) {
  if (!res) {
    ADD_FAILURE() << "request failed: " << httplib::to_string(res.error());
    return nullptr;
  }
  auto v = nlohmann::ordered_json::parse(res->body, nullptr, false);
  if (v.is_discarded()) ADD_FAILURE() << "reply is not JSON: " << res->body;
  return v;
}

}  // namespace ossel::test
