#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/support/sidecar.h"

using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::sidecar_options;
using ossel::test::write_file;

TEST(Health, ReportsDefaultVaultAndCountsNotes) {
  sidecar s;
  write_file(s.vault() / "a.md", "x");
  write_file(s.vault() / "System" / "ChatLog" / "2026-01-01.md", "x");
  write_file(s.vault() / ".git" / "x.md", "x");
  write_file(s.vault() / "b.txt", "x");
  auto cli = s.client();
  auto body = json_of(cli.Get("/health"));
  EXPECT_EQ(body["ok"], true);
  EXPECT_EQ(body["vault_path"], s.vault().string());
  EXPECT_EQ(body["vault_exists"], true);
  EXPECT_EQ(body["note_count"], 2);
}

TEST(Health, NotesFolderIsFixedAtStart) {
  sidecar_options o;
  o.seed_default_vault = false;
  sidecar s(o);
  auto body = json_of(s.client().Get("/health"));
  EXPECT_EQ(body["vault_exists"], false);
  EXPECT_EQ(body["note_count"], 0);

  const auto custom = s.root() / "custom";
  std::filesystem::create_directories(custom);
  write_file(s.data_dir() / "state.json", "{\"notes_folder\": \"" + custom.string() + "\"}");
  EXPECT_EQ(json_of(s.client().Get("/health"))["vault_path"], s.vault().string());
  s.stop();
  s.start();
  EXPECT_EQ(json_of(s.client().Get("/health"))["vault_path"], custom.string());
}

TEST(Health, InstalledModeSeedsOnceWithoutPlaceholders) {
  sidecar_options o;
  o.installed = true;
  sidecar s(o);
  const auto v = s.vault();
  EXPECT_EQ(json_of(s.client().Get("/health"))["vault_path"], v.string());
  EXPECT_TRUE(std::filesystem::is_regular_file(v / "Welcome.md"));
  for (const char *d : {"Dailies", "System/ChatLog", "System/Media"}) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(std::filesystem::is_directory(v / d));
    EXPECT_TRUE(std::filesystem::is_empty(v / d));
  }
  std::filesystem::remove(v / "Welcome.md");
  s.stop();
  s.start();
  EXPECT_FALSE(std::filesystem::exists(v / "Welcome.md"));
}

TEST(AccessRules, OriginsAndHosts) {
  sidecar_options o;
  o.env["OSSEL_ALLOWED_ORIGINS"] = "http://127.0.0.1:5555, http://example.test";
  o.state_json = R"({"allowed_origins": ["http://from-state.test"]})";
  sidecar s(o);
  auto cli = s.client();
  struct Case {
    const char *name;
    httplib::Headers headers;
    int status;
    const char *allow_origin;  // expected Access-Control-Allow-Origin, "" for none
  } cases[] = {
      {"no origin", {}, 200, ""},
      {"shell origin", {{"Origin", "app://localhost"}}, 200, "app://localhost"},
      {"dev server", {{"Origin", "http://localhost:1420"}}, 200, "http://localhost:1420"},
      {"from environment", {{"Origin", "http://example.test"}}, 200, "http://example.test"},
      {"from state", {{"Origin", "http://from-state.test"}}, 200, "http://from-state.test"},
      {"foreign origin", {{"Origin", "http://evil.test"}}, 403, ""},
      {"rebound host", {{"Host", "evil.test:" + std::to_string(s.port())}}, 403, ""},
      {"wrong port", {{"Host", "127.0.0.1:1"}}, 403, ""},
      {"localhost", {{"Host", "localhost:" + std::to_string(s.port())}}, 200, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Get("/health", c.headers);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.allow_origin);
  }
  // Preflight for any method and header from an allowed origin.
  auto pre = cli.Options("/note/save", {{"Origin", "app://localhost"},
                                        {"Access-Control-Request-Method", "POST"},
                                        {"Access-Control-Request-Headers", "content-type, x-thing"}});
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->status, 200);
  EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Headers"), "content-type, x-thing");
  EXPECT_NE(pre->get_header_value("Access-Control-Allow-Methods").find("POST"), std::string::npos);
}

TEST(CommandLine, UsageErrorsExitWithStatusTwo) {
  for (const char *arg : {"--port=abc", "--bogus"}) {
    SCOPED_TRACE(arg);
    const std::string cmd = std::string(OSSEL_SIDECAR_PATH) + " " + arg + " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
  const int ok = std::system((std::string(OSSEL_SIDECAR_PATH) + " --help >/dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(ok), 0);
}

TEST(Errors, UnknownRouteIsJson404) {
  sidecar s;
  auto res = s.client().Get("/no/such/route");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(json_of(res)["detail"], "Not Found");
}
