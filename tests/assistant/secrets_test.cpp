/*
 * Checks the file secret store: values round-trip, the file has mode 0600, and erasing twice
 * succeeds. read_secret and write_secret move values left in an old state.json out at the next
 * write. The last test runs the real server without a Secret Service and expects it to fall back
 * to the file with a single warning.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "server/assistant/secrets.h"
#include "server/frame/app_paths.h"
#include "server/frame/state.h"
#include "tests/support/sidecar.h"

using namespace ossel;
using namespace ossel::assistant;
using json = nlohmann::ordered_json;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::write_file;

namespace {

class FileSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::set_app_root(tmp.path());
    use_secret_store(make_file_store());
  }
  // Restores the automatic choice so later tests do not inherit this store.
  void TearDown() override { use_secret_store(nullptr); }
  std::filesystem::path file() const { return tmp.path() / "data" / "secrets.json"; }
  ossel::test::temp_dir tmp;
};

TEST_F(FileSecrets, OwnerOnlyFileRoundTrip) {
  auto &store = secrets();
  EXPECT_STREQ(store.backend(), "file");
  EXPECT_EQ(store.get("api_key"), std::nullopt);
  store.set("api_key", "sk-1");
  store.set("rivizoz_token", "t\xc3\xa9");
  EXPECT_EQ(store.get("api_key"), "sk-1");
  EXPECT_EQ(store.get("rivizoz_token"), "t\xc3\xa9");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  store.erase("api_key");
  store.erase("api_key");  // erasing what is gone succeeds
  EXPECT_EQ(store.get("api_key"), std::nullopt);
  EXPECT_EQ(store.get("rivizoz_token"), "t\xc3\xa9");
}

TEST_F(FileSecrets, OldStateFileValueIsReadThenMovedOutAtTheNextWrite) {
  write_file(frame::data_dir() / "state.json", R"({"api_key": "sk-old", "rivizoz_token": "tok-old", "theme": "x"})");
  // Before any write, a value that exists only in state.json is still returned.
  EXPECT_EQ(read_secret("api_key"), "sk-old");
  EXPECT_EQ(read_secret("rivizoz_token"), "tok-old");

  struct Case {
    const char *name;
    const char *secret;
    const char *value;
    const char *read_back;
  } cases[] = {
      {"new key replaces the old copy", "api_key", "sk-new", "sk-new"},
      {"clearing removes both copies", "rivizoz_token", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // An empty value clears the secret, so it reads back as "" and its key leaves state.json.
    write_secret(c.secret, c.value);
    EXPECT_EQ(read_secret(c.secret), c.read_back);
    EXPECT_FALSE(frame::read_state().contains(c.secret));
  }
  // Keys that are not secrets survive the rewrite of state.json.
  EXPECT_EQ(frame::read_state()["theme"], "x");
}

TEST_F(FileSecrets, StoreValueWinsOverAnOldStateValue) {
  secrets().set("api_key", "sk-store");
  frame::set_key("api_key", "sk-state");
  // When both places hold a value, the store's value wins.
  EXPECT_EQ(read_secret("api_key"), "sk-store");
}

// The server without a reachable Secret Service: one warning, an owner-only file, never state.json.
TEST(SecretsFallback, ServerWarnsOnceAndKeepsSecretsOutOfStateAndLogs) {
  ossel::test::sidecar s;
  auto cli = s.client();
  // Two saves are made so the log check below can tell a single warning from one per write.
  for (const char *key : {"sk-first-key", "sk-second-key"}) {
    auto res = cli.Post("/settings", json({{"api_key", key}}).dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(json_of(res)["api_key_set"], true);
    // The reply only reports that a key is set, never its text.
    EXPECT_EQ(res->body.find(key), std::string::npos);
  }
  const auto log = s.stderr_text();
  std::size_t warnings = 0;
  // Counts every occurrence by restarting the search one character past each match.
  for (auto at = log.find("no Secret Service"); at != std::string::npos; at = log.find("no Secret Service", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << log;
  EXPECT_EQ(log.find("sk-"), std::string::npos);
  EXPECT_EQ(read_file(s.data_dir() / "state.json").find("sk-"), std::string::npos);
  const auto file = s.data_dir() / "secrets.json";
  EXPECT_EQ(json::parse(read_file(file))["api_key"], "sk-second-key");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
