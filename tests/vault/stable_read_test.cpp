// Reading a file another program rewrites in place while it is read: the text returned was on
// disk whole, never part of one text and part of another.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "server/vault/stable_read.h"
#include "tests/vault/vault_fixture.h"

namespace vault = ossel::vault;

namespace {

class StableRead : public ossel::test::vault_test {
 protected:
  // Rewrites the file in place (same inode), as rsync --inplace does.
  void rewrite_in_place(const std::string &text) {
    const int fd = ::open((root() / "big.md").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(text.size())), 0);
    ::close(fd);
  }
};

TEST_F(StableRead, AFileRewrittenDuringTheReadingIsReadAgain) {
  // Larger than one block, so the rewrite lands between two blocks of one reading.
  const std::string a(1'800'000, 'a'), b(1'800'000, 'b'), shorter(300'000, 'c'), longer(2'500'000, 'd');
  struct Case {
    const char *name;
    std::vector<std::string> rewrites;  // one per reading, in order, until they run out
  } cases[] = {
      {"same size, new text", {b}},
      {"shorter", {shorter}},
      {"longer", {longer}},
      {"rewritten during three readings in a row", {b, a, b}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    note("big.md", a);
    std::size_t next = 0;
    const std::string got = vault::read_stable(root() / "big.md", [&] {
      if (next < c.rewrites.size()) rewrite_in_place(c.rewrites[next++]);
    });
    EXPECT_EQ(next, c.rewrites.size());
    EXPECT_TRUE(got == c.rewrites.back()) << "got " << got.size() << " bytes starting " << got.substr(0, 1)
                                          << " and ending " << got.substr(got.size() - 1);
  }
}

}  // namespace
