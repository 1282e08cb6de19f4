// A temporary folder removed with everything in it when the object dies.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace ossel::test {

namespace fs = std::filesystem;

class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;
  const fs::path &path() const { return _path; }
  fs::path operator/(const fs::path &p) const { return _path / p; }

 private:
  fs::path _path;
};

// Writes `text` to `path`, creating parent folders.
void write_file(const fs::path &path, std::string_view text);
// Whole file as bytes; empty when missing.
std::string read_file(const fs::path &path);
// Permission bits of a file (the test fails when it cannot be looked at).
unsigned mode_of(const fs::path &path);

// Sets the process umask (inherited by servers started meanwhile) for one scope.
struct umask_scope {
  mode_t old;
  explicit umask_scope(mode_t m) : old(::umask(m)) {}
  ~umask_scope() { ::umask(old); }
  umask_scope(const umask_scope &) = delete;
  umask_scope &operator=(const umask_scope &) = delete;
};

}  // namespace ossel::test
