// The Secret Service backend against a real keyring. Run through secrets_private_bus.sh, which
// gives this program a private session bus and an unlocked gnome-keyring of its own.
#include <gtest/gtest.h>

#include <cstdio>

#include "server/assistant/secrets.h"
#include "server/assistant/settings.h"
#include "server/frame/app_paths.h"
#include "server/frame/state.h"
#include "tests/support/temp_dir.h"

using namespace ossel;
using namespace ossel::assistant;

namespace {

// What `secret-tool` finds for our attributes: proof the value sits in the keyring itself.
std::string secret_tool_lookup(const std::string &name) {
  // Looks the secret up by name and by this install's data directory; the last test shows these
  // attributes keep installations apart.
  const std::string cmd = "secret-tool lookup name '" + name + "' install '" + frame::data_dir().string() + "'";
  std::string out;
  // If popen fails, out stays empty and the comparisons in the tests fail.
  if (FILE *p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a session bus there is no keyring to test against, so the test stops here.
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through secrets_private_bus.sh";
    frame::set_app_root(tmp.path());
    // With nullptr set, secrets() chooses its backend itself.
    use_secret_store(nullptr);  // automatic choice
  }
  ossel::test::temp_dir tmp;
};

TEST_F(SecretService, ChosenWhenReachableAndHoldsTheValues) {
  auto &store = secrets();
  ASSERT_STREQ(store.backend(), "secret-service");
  EXPECT_EQ(store.get("api_key"), std::nullopt);
  store.set("api_key", "sk-in-keyring");
  EXPECT_EQ(store.get("api_key"), "sk-in-keyring");
  EXPECT_EQ(secret_tool_lookup("api_key"), "sk-in-keyring");
  store.erase("api_key");
  // The second erase checks that removing a missing value is not an error.
  store.erase("api_key");
  EXPECT_EQ(store.get("api_key"), std::nullopt);
  // With the keyring chosen, no secrets.json is written.
  EXPECT_FALSE(std::filesystem::exists(frame::data_dir() / "secrets.json"));
}

TEST_F(SecretService, SettingsMoveAnOldStateValueIntoTheKeyring) {
  frame::set_key("rivizoz_token", "tok-old");
  EXPECT_EQ(settings::rivizoz_token(), "tok-old");
  settings::save_args a;
  a.rivizoz_token = "tok-new";
  settings::save(a);
  EXPECT_EQ(settings::rivizoz_token(), "tok-new");
  // Saving moves the token out of state.json and into the keyring.
  EXPECT_FALSE(frame::read_state().contains("rivizoz_token"));
  EXPECT_EQ(secret_tool_lookup("rivizoz_token"), "tok-new");
}

TEST_F(SecretService, InstallationsDoNotShareSecrets) {
  secrets().set("api_key", "sk-first");
  ossel::test::temp_dir other;
  // Another app root gives another data directory, and so different lookup attributes.
  frame::set_app_root(other.path());
  EXPECT_EQ(secrets().get("api_key"), std::nullopt);
  frame::set_app_root(tmp.path());
  EXPECT_EQ(secrets().get("api_key"), "sk-first");
}

}  // namespace
