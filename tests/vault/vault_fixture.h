// A small vault in a temporary folder, set as the process's vault for one test.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "server/frame/app_paths.h"
#include "server/vault/paths.h"
#include "tests/support/temp_dir.h"

namespace ossel::test {

class vault_test : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::set_app_root(tmp / "app");
    frame::set_vault_root(tmp / "vault");
    std::filesystem::create_directories(tmp / "vault");
  }
  std::filesystem::path root() const { return tmp / "vault"; }
  void note(const std::string &rel, std::string_view text) const { write_file(root() / rel, text); }
  std::string text_of(const std::string &rel) const { return read_file(root() / rel); }
  bool has(const std::string &rel) const { return std::filesystem::exists(root() / rel); }
  void folder(const std::string &rel) const { std::filesystem::create_directories(root() / rel); }

  // Every ".osseltmp-" file left anywhere in the vault.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root()))
      if (e.path().filename().string().rfind(".osseltmp-", 0) == 0) out.push_back(e.path().string());
    return out;
  }

  temp_dir tmp;
};

// Runs `fn` and returns the vault error it raised; fails the test when it raised none.
template <class Fn>
frame::domain_error vault_error_of(Fn &&fn) {
  try {
    fn();
  } catch (const frame::domain_error &e) {
    return e;
  }
  ADD_FAILURE() << "no domain_error was raised";
  return frame::domain_error(frame::fault_kind::SYSTEM, "<none>");
}

}  // namespace ossel::test
