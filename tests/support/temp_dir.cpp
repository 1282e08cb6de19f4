/*
 * Implements the temporary folder and small file helpers used by the tests. The folder is made
 * with mkdtemp under the system temp directory and removed with all its contents when the object
 * dies. Before removing it, the destructor gives the owner full rights on every folder again, so
 * folders a test made read-only do not block the removal.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ossel::test {

temp_dir::temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "ossel-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  _path = tmpl;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // Make read-only folders writable again so they can be removed.
  for (auto it = fs::recursive_directory_iterator(_path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Errors go into ec and are ignored, because a destructor must not throw; if anything fails,
    // the loop stops and the removal below still runs.
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(_path, ec);
}

void write_file(const fs::path &path, std::string_view text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

unsigned mode_of(const fs::path &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask keeps the permission bits plus setuid, setgid and sticky, and drops the file-type
  // bits: a folder with st_mode 040755 gives 0755.
  return st.st_mode & 07777;
}

}  // namespace ossel::test
