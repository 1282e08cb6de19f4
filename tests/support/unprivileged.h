// Runs a piece of a test as an ordinary user, so that file permissions bind it even when the
// tests run as root (root ignores a read-only folder).
#pragma once
#include <filesystem>
#include <functional>

namespace ossel::test {

// Runs `fn` in a forked child and returns its exit status (fn's result; 254 when fn threw, 255
// when privileges could not be dropped). As root, `tree` and everything below it is first given
// to the user "nobody" and the child becomes that user before calling `fn`; otherwise the child
// runs as the current user. The child reports through files or its status only: assertions
// there would not reach the test.
int run_unprivileged(const std::filesystem::path &tree, const std::function<int()> &fn);

}  // namespace ossel::test
