#include "tests/support/sidecar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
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
  // The server prints its address once it has bound the port and run its start-up hooks.
  // Background start-up work (device registration) may print its own line first.
  std::string line;
  for (bool more = true; more && line.find("listening on") == std::string::npos;) {
    line.clear();
    char c;
    while ((more = ::read(out[0], &c, 1) == 1) && c != '\n') line += c;
  }
  ::close(out[0]);
  const auto at = line.find("127.0.0.1:");
  if (at == std::string::npos) {
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
    throw std::runtime_error("ossel-sidecar did not start: " + stderr_text());
  }
  _port = std::stoi(line.substr(at + 10));
  httplib::Client cli = client();
  for (int i = 0; i < 100; ++i) {
    if (auto res = cli.Get("/health")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("ossel-sidecar does not answer /health");
}

void sidecar::stop() {
  if (_pid <= 0) return;
  ::kill(_pid, SIGKILL);
  int status = 0;
  ::waitpid(_pid, &status, 0);
  _pid = -1;
}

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
