/*
 * Checks the settings readers, save, and the /settings route. Readers take values from state.json
 * and fall back to defaults when a value is missing, empty, mistyped or unreadable. Save trims and
 * normalises what it writes and keeps the API key in the secret store. The route tests start the
 * real server through sidecar. They compare the full GET body, check what a POST changes, and
 * check that wrongly typed members are refused with 422 before anything is written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "server/assistant/secrets.h"
#include "server/assistant/settings.h"
#include "server/frame/app_paths.h"
#include "server/frame/pattern.h"
#include "server/frame/state.h"
#include "tests/support/sidecar.h"

using namespace ossel;
using namespace ossel::assistant;
using json = nlohmann::ordered_json;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::sidecar_options;

namespace {

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::set_app_root(tmp.path());
    // The file store keeps key reads and writes inside the temp directory.
    use_secret_store(make_file_store());
    ::unsetenv("RIVIZOZ_BASE_OVERRIDE");
  }
  void TearDown() override {
    // Clearing the override here as well keeps it out of other tests.
    use_secret_store(nullptr);
    ::unsetenv("RIVIZOZ_BASE_OVERRIDE");
  }
  ossel::test::temp_dir tmp;
};

TEST_F(Settings, ReadersFallBackToDefaultsOnEmptyValues) {
  struct Case {
    const char *name;
    const char *state;
    std::function<std::string()> read;
    const char *expected;
  } cases[] = {
      {"provider missing", "{}", settings::provider, "rivizoz"},
      {"provider api", R"({"provider":"api"})", settings::provider, "api"},
      {"provider local", R"({"provider":"local"})", settings::provider, "local"},
      {"provider upper case", R"({"provider":"API"})", settings::provider, "rivizoz"},
      {"provider not a string", R"({"provider":1})", settings::provider, "rivizoz"},
      {"ollama default", "{}", settings::ollama_url, "http://127.0.0.1:11434"},
      {"ollama slashes", R"({"ollama_url":"http://h:1///"})", settings::ollama_url, "http://h:1"},
      {"local model empty", R"({"local_model":""})", settings::local_model, "qwen2.5:7b"},
      {"api base default", "{}", settings::api_base, "https://openrouter.ai/api/v1"},
      {"api model empty", R"({"api_model":""})", settings::api_model, "anthropic/claude-sonnet-4.6"},
      {"api model stored", R"({"api_model":"x/y"})", settings::api_model, "x/y"},
      {"hosted default", "{}", settings::rivizoz_base, "https://api.ossel.app"},
      {"hosted stored", R"({"rivizoz_base":"https://h.test/"})", settings::rivizoz_base, "https://h.test"},
      {"email missing", "{}", settings::rivizoz_email, ""},
      {"key missing", "{}", settings::api_key, ""},
      {"key from old state file", R"({"api_key":"sk-old"})", settings::api_key, "sk-old"},
      {"unparsable state", "{not json", settings::api_model, "anthropic/claude-sonnet-4.6"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites state.json whole, so no value carries over between cases.
    ossel::test::write_file(frame::data_dir() / "state.json", c.state);
    EXPECT_EQ(c.read(), c.expected);
  }
}

// A set override is trimmed and loses its trailing slash; a blank or empty override falls back to
// the stored value.
TEST_F(Settings, OverrideReplacesTheHostedBase) {
  frame::set_key("rivizoz_base", "https://stored.test");
  struct Case {
    const char *name;
    const char *env;
    const char *expected;
  } cases[] = {
      {"set", "  http://127.0.0.1:9/ ", "http://127.0.0.1:9"},
      {"blank", "   ", "https://stored.test"},
      {"empty", "", "https://stored.test"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("RIVIZOZ_BASE_OVERRIDE", c.env, 1);
    EXPECT_EQ(settings::rivizoz_base(), c.expected);
  }
}

TEST_F(Settings, SaveNormalisesEachMember) {
  struct Case {
    const char *name;
    settings::save_args args;
    const char *key;
    json stored;
  };
  // Builds save_args with the one member set through a pointer to member, leaving the others
  // absent.
  auto with = [](auto member, const char *v) {
    settings::save_args a;
    a.*member = std::string(v);
    return a;
  };
  using A = settings::save_args;
  const Case cases[] = {
      {"provider api", with(&A::provider, "api"), "provider", "api"},
      {"provider upper case", with(&A::provider, "API"), "provider", "rivizoz"},
      {"provider leading blank", with(&A::provider, " api"), "provider", "rivizoz"},
      {"provider local", with(&A::provider, "local"), "provider", "local"},
      {"url trimmed", with(&A::ollama_url, "  http://h:1/ \n"), "ollama_url", "http://h:1/"},
      {"model trimmed", with(&A::api_model, "\tx/y "), "api_model", "x/y"},
      {"empty kept", with(&A::local_model, ""), "local_model", ""},
      {"email lower", with(&A::rivizoz_email, "  Ada@EXAMPLE.com "), "rivizoz_email", "ada@example.com"},
      {"email any script", with(&A::rivizoz_email, "\xc3\x89LISE@x.fr"), "rivizoz_email", "\xc3\xa9lise@x.fr"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    settings::save(c.args);
    EXPECT_EQ(frame::read_state()[c.key], c.stored);
  }
  // Absent members leave their keys alone.
  settings::save({});
  EXPECT_EQ(frame::read_state()["provider"], "local");
}

TEST_F(Settings, SecretsNeverLandInTheStateFile) {
  ossel::test::write_file(frame::data_dir() / "state.json", R"({"api_key": "sk-old", "theme": "light"})");
  settings::save_args a;
  a.api_key = "  sk-new  ";
  // The key is trimmed and stored in the secret store, and the old copy leaves state.json.
  settings::save(a);
  EXPECT_EQ(settings::api_key(), "sk-new");
  const auto state = read_file(frame::data_dir() / "state.json");
  EXPECT_EQ(state.find("sk-"), std::string::npos);
  EXPECT_NE(state.find("light"), std::string::npos);

  a.api_key = "   ";  // blanks clear the key
  settings::save(a);
  EXPECT_EQ(settings::api_key(), "");
}

TEST_F(Settings, DeviceIdIsStableRandomHex) {
  const auto id = settings::device_id();
  // 32 lowercase hex digits with a 4 in the 13th place and 8, 9, a or b in the 17th, the layout of
  // a random version 4 UUID without dashes.
  EXPECT_TRUE(frame::pattern("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}").full_match(id).has_value()) << id;
  EXPECT_EQ(settings::device_id(), id);
  EXPECT_EQ(frame::read_state()["device_id"], id);
  frame::set_key("device_id", "");
  // An empty stored id makes the next call generate and store a new one.
  EXPECT_NE(settings::device_id(), id);  // an emptied value counts as none
}

// ---- routes -------------------------------------------------------------------------------

TEST(SettingsRoutes, GetHasEveryMemberInOrderWithDefaults) {
  sidecar s;
  const auto body = json_of(s.client().Get("/settings"));
  const json expected = {
      {"provider", "rivizoz"},
      {"ollama_url", "http://127.0.0.1:11434"},
      {"local_model", "qwen2.5:7b"},
      {"api_base", "https://openrouter.ai/api/v1"},
      {"api_key_set", false},
      {"api_model", "anthropic/claude-sonnet-4.6"},
      {"rivizoz_base", "http://127.0.0.1:9"},  // the test override
      {"rivizoz_email", ""},
      {"rivizoz_signed_in", false},
      {"notes_folder", s.vault().string()},
      {"attachments_folder", ""},
      {"text_size", 13},
      {"font_family", "Segoe UI"},
      {"theme", "dark"},
      {"checkins", false},
      {"local_model_suggestions", {"qwen2.5:7b", "qwen2.5:32b", "qwen2.5:72b", "llama3.3:70b"}},
      {"api_model_suggestions", {"anthropic/claude-sonnet-4.6", "anthropic/claude-opus-4.7", "anthropic/claude-haiku-4.5"}},
  };
  // Comparing dumped text checks the member order as well as the values.
  EXPECT_EQ(body.dump(), expected.dump());
}

// The POST values are normalised as save does them, and unknown members and rivizoz_token are
// ignored. The reply equals a fresh GET.
TEST(SettingsRoutes, PostStoresAndRepliesAfresh) {
  sidecar s;
  const auto custom = s.root() / "elsewhere";
  std::filesystem::create_directories(custom);
  const json post = {{"provider", "API"},          {"api_key", "sk-secret-42"}, {"api_model", " m/x "},
                     {"ollama_url", "http://h:1//"}, {"notes_folder", custom.string()}, {"text_size", 0},
                     {"theme", ""},                 {"font_family", "Inter"},     {"checkins", true},
                     {"attachments_folder", "Pictures"}, {"unknown", 1}, {"rivizoz_token", "nope"}};
  auto res = s.client().Post("/settings", post.dump(), "application/json");
  const auto body = json_of(res);
  EXPECT_EQ(body, json_of(s.client().Get("/settings")));
  EXPECT_EQ(body["provider"], "rivizoz");
  EXPECT_EQ(body["api_key_set"], true);
  EXPECT_EQ(body["api_model"], "m/x");
  EXPECT_EQ(body["ollama_url"], "http://h:1");
  EXPECT_EQ(body["notes_folder"], custom.string());
  EXPECT_EQ(body["text_size"], 13);  // 0 is stored but shown as the default
  // An empty theme reads back as the default "dark".
  EXPECT_EQ(body["theme"], "dark");
  EXPECT_EQ(body["font_family"], "Inter");
  EXPECT_EQ(body["checkins"], true);
  EXPECT_EQ(body["attachments_folder"], "Pictures");
  EXPECT_EQ(body["rivizoz_signed_in"], false);  // the token cannot be set here
  // The new notes folder applies at the next start only.
  EXPECT_EQ(json_of(s.client().Get("/health"))["vault_path"], s.vault().string());

  const auto state = json::parse(read_file(s.data_dir() / "state.json"));
  EXPECT_EQ(state["text_size"], 0);
  // The API key goes to the secret store and never into state.
  EXPECT_FALSE(state.contains("api_key"));
  EXPECT_FALSE(state.contains("unknown"));
  // The key is nowhere a user or a log could see it.
  for (const auto &text : {res->body, read_file(s.data_dir() / "state.json"), s.stderr_text()})
    EXPECT_EQ(text.find("sk-secret-42"), std::string::npos);
}

// Each body also carries a valid theme, so a theme still "dark" afterwards shows that nothing was
// stored. The reply's detail holds one error, whose loc[1] names the bad field.
TEST(SettingsRoutes, MistypedMembersAreRefusedBeforeAnythingIsStored) {
  sidecar s;
  struct Case {
    const char *name;
    const char *body;
    const char *field;
  } cases[] = {
      {"text size fraction", R"({"theme":"light","text_size":13.5})", "text_size"},
      {"text size text", R"({"theme":"light","text_size":"14"})", "text_size"},
      {"checkins text", R"({"theme":"light","checkins":"yes"})", "checkins"},
      {"provider number", R"({"theme":"light","provider":1})", "provider"},
      {"api key list", R"({"theme":"light","api_key":["a"]})", "api_key"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = s.client().Post("/settings", c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
    const auto detail = json_of(res)["detail"];
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(detail[0]["loc"][1], c.field);
    EXPECT_EQ(json_of(s.client().Get("/settings"))["theme"], "dark");
  }
  // Null members are treated as absent rather than as type errors, so theme stays "dark".
  auto nulls = s.client().Post("/settings", R"({"theme":null,"text_size":null,"provider":null})", "application/json");
  EXPECT_EQ(json_of(nulls)["theme"], "dark");
}

}  // namespace
