/*
 * Runs the browser as a child and waits for it with a time limit. The child's input comes from
 * /dev/null, and its output and error streams go into two pipes. The child gets its own process
 * group. Both pipes are drained until they close or the deadline passes; on timeout the whole
 * group is killed. The child is always reaped before returning, and only its error stream's tail
 * is kept for the caller.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/pdf/browser.h"

extern char **environ;

namespace ossel::pdf {

namespace {

// The category of a start failure, named as the browser's callers have always reported it.
const char *_failure_kind(int err) {
  // Maps a spawn errno to the report's category: a missing program, a refused permission, or
  // anything else.
  if (err == ENOENT) return "FileNotFoundError";
  if (err == EACCES || err == EPERM) return "PermissionError";
  return "OSError";
}

std::string _failure(int err) { return std::string(_failure_kind(err)) + ": " + std::strerror(err); }

// Reads both pipes until they close or the deadline passes; only the error stream is kept.
bool _collect(int out_fd, int err_fd, std::chrono::steady_clock::time_point deadline, std::string &error_output) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_fds = 2;
  char buf[8192];
  bool timed_out = false;
  while (open_fds > 0) {
    // The time left is recomputed on each pass, so a poll cut short by a signal or an empty wakeup
    // never waits past the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    const int n = ::poll(fds, 2, static_cast<int>(left.count()));
    // A failed or interrupted poll returns here too and simply loops, re-checking the deadline.
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Hang-up and error count as readable, so a closed pipe is read once, gives 0, and is then
      // dropped.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        if (i == 1) {
          error_output.append(buf, static_cast<std::size_t>(got));
          // Only the tail is ever shown: keep memory bounded for a chatty browser.
          if (error_output.size() > 65536) error_output.erase(0, error_output.size() - 32768);
        }
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto &f : fds)
    if (f.fd >= 0) ::close(f.fd);
  return timed_out;
}

}  // namespace

browser_run run_browser(const std::filesystem::path &exe, const std::vector<std::string> &args,
                        std::chrono::seconds limit) {
  browser_run run;
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends out of other programs; the child still gets its copies
  // through the dup2 actions, which clear that flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    run.launch_failure = "OSError: " + std::string(std::strerror(errno));
    return run;
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    run.launch_failure = "OSError: " + std::string(std::strerror(errno));
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
#ifdef __GLIBC__
  // On glibc every other inherited descriptor is closed in the child, so the browser holds nothing
  // of the server's but its three streams.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // Its own process group, so a hung browser is stopped together with the helpers it started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // A group id of 0 makes the child's pid the group id, which is what kill(-pid) later targets.
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> argv_s;
  argv_s.push_back(exe.string());
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (err != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    run.launch_failure = _failure(err);
    return run;
  }

  run.timed_out = _collect(out_pipe[0], err_pipe[0], std::chrono::steady_clock::now() + limit, run.error_output);
  // A negative pid signals the whole process group, helpers included.
  if (run.timed_out) ::kill(-pid, SIGKILL);
  int status = 0;
  // Waits through signal interruptions so the child never stays a zombie; its exit status is not
  // used.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

}  // namespace ossel::pdf
