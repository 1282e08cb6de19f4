/*
 * Forks a child that runs a test callback, and waits for it in the parent, which gets the child's
 * exit status. When the test process is root, the folder tree is first given to "nobody" with
 * lchown. The child then drops its supplementary groups, its group and its user, in that order,
 * before calling fn.
 */
#include "tests/support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace ossel::test {

int run_unprivileged(const std::filesystem::path &tree, const std::function<int()> &fn) {
  uid_t uid = 0;
  gid_t gid = 0;
  const bool root = ::geteuid() == 0;
  if (root) {
    const passwd *pw = ::getpwnam("nobody");
    if (!pw) throw std::runtime_error("no user 'nobody' to drop privileges to");
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    if (::lchown(tree.c_str(), uid, gid) != 0) throw std::runtime_error("cannot give the test folder away");
    for (const auto &e : std::filesystem::recursive_directory_iterator(tree))
      if (::lchown(e.path().c_str(), uid, gid) != 0) throw std::runtime_error("cannot give " + e.path().string() + " away");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(255);
    int status = 254;
    try {
      status = fn();
    } catch (const std::exception &) {
      status = 254;
    }
    ::_exit(status);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace ossel::test
