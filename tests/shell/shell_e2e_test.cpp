// The two programs together: ossel-next started as a user starts it, with ossel-sidecar beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>

#include "tests/shell/x11_close.h"
#include "tests/support/sidecar.h"

namespace fs = std::filesystem;
using ossel::test::isolated_env;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::temp_dir;

namespace {

bool _wait_for(const std::function<bool()> &done, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Processes whose program is `exe` (the copy of the server this test made).
std::vector<pid_t> _processes_of(const fs::path &exe) {
  std::vector<pid_t> found;
  for (const auto &e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const auto target = fs::read_symlink(e.path() / "exe", ec);
    if (ec || target != exe) continue;
    const std::string stat = read_file(e.path() / "stat");
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;  // already dead
    found.push_back(std::stoi(name));
  }
  return found;
}

long _rss_kb(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}

long _parent_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  long ppid = -1;
  std::sscanf(stat.c_str() + close + 2, "%*c %ld", &ppid);
  return ppid;
}

std::string _run(const std::string &cmd) {
  std::string out;
  if (FILE *f = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  return out;
}

// ossel-next copied into its own program folder (with or without the server beside it), started
// with the isolated environment and its standard output on a pipe.
class desktop_program {
 public:
  explicit desktop_program(bool with_server = true, const std::map<std::string, std::string> &extra_env = {}) {
    fs::create_directories(bin());
    copy(OSSEL_NEXT_PATH, bin() / "ossel-next");
    if (with_server) copy(OSSEL_SIDECAR_PATH, bin() / "ossel-sidecar");
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    auto env = isolated_env(_tmp.path());
    for (const auto &[k, v] : env) fs::create_directories(k == "RIVIZOZ_BASE_OVERRIDE" ? _tmp.path() : fs::path(v));
    const std::string err = (_tmp / "stderr.txt").string();
    // Made before the fork: a child of a process with threads must not allocate before its exec.
    const std::string exe = (bin() / "ossel-next").string();
    std::vector<std::string> env_text;
    for (char **e = environ; *e; ++e) {
      const std::string one = *e;
      const std::string name = one.substr(0, one.find('='));
      if (!env.count(name) && !extra_env.count(name)) env_text.push_back(one);
    }
    for (const auto &[k, v] : env) env_text.push_back(k + "=" + v);
    for (const auto &[k, v] : extra_env) env_text.push_back(k + "=" + v);
    std::vector<char *> envp;
    for (auto &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    char *const argv[] = {const_cast<char *>(exe.c_str()), nullptr};
    _pid = ::fork();
    if (_pid == 0) {
      ::dup2(out[1], 1);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(e, 2);
      ::close(out[0]);
      ::execve(exe.c_str(), argv, envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    _out = out[0];
  }
  ~desktop_program() {
    if (_pid > 0) {
      ::kill(_pid, SIGKILL);
      wait_exit(60);
    }
    for (pid_t p : _processes_of(server_exe())) ::kill(p, SIGKILL);
    if (_out >= 0) ::close(_out);
  }

  fs::path bin() const { return _tmp / "bin"; }
  fs::path server_exe() const { return bin() / "ossel-sidecar"; }
  const temp_dir &root() const { return _tmp; }
  pid_t pid() const { return _pid; }
  std::string stderr_text() const { return read_file(_tmp / "stderr.txt"); }

  // The first line of standard output, or what came before the program ended or the time ran out.
  std::string first_line(int seconds) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{_out, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(_out, &c, 1) != 1) break;
      if (c == '\n') break;
      line += c;
    }
    return line;
  }

  // Exit status once the program ended within `seconds`, or nothing.
  std::optional<int> wait_exit(int seconds) {
    std::optional<int> result;
    _wait_for([&] {
      int status = 0;
      if (::waitpid(_pid, &status, WNOHANG) == _pid) {
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        _pid = -1;
        return true;
      }
      return false;
    }, seconds);
    return result;
  }

 private:
  static void copy(const fs::path &from, const fs::path &to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  }

  temp_dir _tmp;
  pid_t _pid = -1;
  int _out = -1;
};

int _port_of(const std::string &line) {
  const std::string prefix = "[ossel-next] sidecar spawned on 127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) return 0;
  const std::string rest = line.substr(prefix.size());
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(rest);
}

// Any answer will do: without the access token it is the refusal.
bool _answers_health(int port) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_connection_timeout(1);
  return static_cast<bool>(cli.Get("/health"));
}

// One variable of a process's environment (readable by its own user only).
std::string _environment_value(pid_t pid, const std::string &name) {
  const std::string env = read_file("/proc/" + std::to_string(pid) + "/environ");
  const std::string key = name + "=";
  for (std::size_t at = 0; at < env.size();) {
    const auto end = env.find('\0', at);
    const std::string entry = env.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (entry.rfind(key, 0) == 0) return entry.substr(key.size());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

}  // namespace

TEST(Desktop, StartsTheServerShowsTheInterfaceAndTakesTheServerAlongWhenClosed) {
  desktop_program app;
  const std::string line = app.first_line(120);
  const int port = _port_of(line);
  ASSERT_GT(port, 0) << "log line: '" << line << "'\n" << app.stderr_text();

  // The server the shell started answers on that port, from the shell's own folder.
  ASSERT_TRUE(_wait_for([&] { return _answers_health(port); }, 60)) << app.stderr_text();
  const auto servers = _processes_of(app.server_exe());
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(_parent_of(servers[0]), app.pid());
  // The shell's token reached the server in its environment, not on its command line, and the
  // server answers only with it.
  const std::string token = _environment_value(servers[0], "OSSEL_TOKEN");
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(read_file("/proc/" + std::to_string(servers[0]) + "/cmdline").find(token), std::string::npos);
  httplib::Client cli("127.0.0.1", port);
  auto refused = cli.Get("/health");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  cli.set_bearer_token_auth(token);
  const auto health = json_of(cli.Get("/health"));
  EXPECT_EQ(health["ok"], true);

  // The window shows the interface: a painted page has far more than the few flat colours of an
  // empty window on a black screen.
  const auto shot = app.root() / "shot.png";
  std::string colours;
  EXPECT_TRUE(_wait_for([&] {
    _run("import -window root " + shot.string() + " 2>/dev/null");
    colours = _run("convert " + shot.string() + " -format '%k' info: 2>/dev/null");
    return !colours.empty() && std::stol(colours) > 100;
  }, 120)) << "distinct colours on screen: " << colours;

  // Resident memory of the shell and of the web view's helper processes (everything it started but the server).
  long helpers = 0;
  for (const auto &e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t p = std::stoi(name);
    if (_parent_of(p) == app.pid() && p != servers[0]) helpers += _rss_kb(p);
  }
  const long own = _rss_kb(app.pid());
  std::printf("[shell memory] ossel-next RSS %.1f MB; web view processes %.1f MB; together %.1f MB\n", own / 1024.0,
              helpers / 1024.0, (own + helpers) / 1024.0);
  RecordProperty("shell_rss_kb", static_cast<int>(own));
  RecordProperty("webview_rss_kb", static_cast<int>(helpers));

  // Closing the window is an exit request: the server is killed and waited for before the shell ends.
  ASSERT_TRUE(ossel::test::close_window("OSSEL"));
  const auto code = app.wait_exit(60);
  ASSERT_TRUE(code.has_value()) << "the shell did not exit after its window was closed";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(_processes_of(app.server_exe()).empty());
  EXPECT_FALSE(_answers_health(port));
  // Size and position were kept for the next start.
  const auto state = nlohmann::json::parse(
      read_file(app.root() / "xdg-config" / "app.ossel.next" / ".window-state.json"), nullptr, false);
  ASSERT_TRUE(state.is_object());
  EXPECT_EQ(state["main"]["width"], 450);
  EXPECT_EQ(state["main"]["height"], 780);
}

TEST(Desktop, KilledShellTakesTheServerAlong) {
  desktop_program app;
  const int port = _port_of(app.first_line(120));
  ASSERT_GT(port, 0) << app.stderr_text();
  ASSERT_TRUE(_wait_for([&] { return _answers_health(port); }, 60));
  ASSERT_EQ(_processes_of(app.server_exe()).size(), 1u);
  ::kill(app.pid(), SIGKILL);
  app.wait_exit(60);
  EXPECT_TRUE(_wait_for([&] { return _processes_of(app.server_exe()).empty(); }, 30))
      << "the server outlived the killed shell";
  EXPECT_FALSE(_answers_health(port));
}

TEST(Desktop, MissingServerEndsStartUp) {
  desktop_program app(false);
  const std::string line = app.first_line(120);
  const auto code = app.wait_exit(60);
  ASSERT_TRUE(code.has_value()) << "the shell kept running without its server";
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(line, "");  // nothing was spawned
  EXPECT_NE(app.stderr_text().find("spawn ossel sidecar: bundled sidecar missing at " + app.server_exe().string()),
            std::string::npos)
      << app.stderr_text();
}

// The launch benchmark's view of a start: every step on one clock (the shell's and the page's own),
// in the order they happen; and the shell itself never loads the GL driver (only the web process
// draws): on a machine without a GPU driver that load held up the main loop before the web process started.
TEST(Desktop, ReportsItsStartStepByStepWithoutLoadingTheGlDriver) {
  const auto epoch_ms = [] {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const double launched = epoch_ms();
  desktop_program app(true, {{"OSSEL_REPORT_DRAWN", "1"}});
  std::map<std::string, double> at;
  const std::string prefix = "[ossel-next] moment ";
  for (std::string line = app.first_line(120); !line.empty() && line != "[ossel-next] interface drawn";
       line = app.first_line(120)) {
    if (line.rfind(prefix, 0) != 0) continue;
    const auto space = line.find(' ', prefix.size());
    ASSERT_NE(space, std::string::npos) << line;
    at.emplace(line.substr(space + 1), std::stod(line.substr(prefix.size(), space - prefix.size())));
  }
  const double drawn = epoch_ms();
  // The order of the start; the page's steps are on its own clock, so they are compared with each
  // other and with the shell's asking for the page, which comes long before any of them.
  const std::vector<std::string> order = {"shell main", "sidecar spawned", "gtk ready", "web view made",
                                          "page load asked", "page: script run", "page: mounted",
                                          "page: interface drawn"};
  for (const auto &step : order) {
    ASSERT_TRUE(at.count(step)) << "not reported: " << step << "\n" << app.stderr_text();
    EXPECT_GE(at[step], launched - 1000) << step;
    EXPECT_LE(at[step], drawn + 1000) << step;
  }
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LE(at[order[i - 1]], at[order[i]]) << order[i];
  for (const char *step : {"web process starting", "first page request", "page committed", "page loaded"})
    EXPECT_TRUE(at.count(step)) << "not reported: " << step;

  const std::string maps = read_file("/proc/" + std::to_string(app.pid()) + "/maps");
  EXPECT_EQ(maps.find("_dri.so"), std::string::npos) << "the shell loaded a GL driver";
  EXPECT_EQ(maps.find("libLLVM"), std::string::npos) << "the shell loaded LLVM";
}
