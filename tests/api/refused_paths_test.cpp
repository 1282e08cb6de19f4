// Paths no route may act on answer 400 with their detail on every route and are no server fault;
// a new name obeys the same rules; a note that is not UTF-8 opens read-only and is never saved over.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/sidecar.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::write_file;

namespace {

std::string pct(std::string_view s) { return httplib::detail::encode_query_param(std::string(s)); }

class RefusedPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(s.vault() / "keep.md", "keep me");
    write_file(s.vault() / "Notes/inner.md", "inner");
  }
  httplib::Result call(const std::string &method, const std::string &target, const std::string &body = "") {
    if (method == "GET") return cli.Get(target);
    if (method == "DELETE") return cli.Delete(target);
    return cli.Post(target, body, "application/json");
  }
  sidecar s;
  httplib::Client cli = s.client();
};

TEST_F(RefusedPaths, EveryRouteAnswers400WithTheDetailAndLogsNothing) {
  const std::string long_name(256, 'n');
  struct Bad {
    const char *name;
    std::string path;
    std::string detail;  // part of the reply's detail
  } bad[] = {
      {"parent", "..", "path escapes the vault: '..'"},
      {"parent inside", "Notes/../../x.md", "path escapes the vault: 'Notes/../../x.md'"},
      {"absolute", "/etc/passwd", "path escapes the vault: '/etc/passwd'"},
      {"empty", "", "empty vault path"},
      {"a 256-byte name", long_name + ".md", "name too long (over 255 bytes): '" + long_name + ".md'"},
      {"a folder where a note is meant", "Notes", "'Notes' is a folder, not a note"},
  };
  struct Route {
    const char *method;
    std::string target;       // the path's query value or body member is added to it
    bool in_body;             // the path is the JSON body's "path"
    bool folder_route;        // a folder is what it wants: "is a folder" is no refusal there
    bool root_when_empty;     // an empty path names the vault root here (a valid listing)
  } routes[] = {
      {"GET", "/note?path=", false, false, false},
      {"DELETE", "/note?path=", false, false, false},
      {"GET", "/folder?path=", false, true, true},
      {"DELETE", "/folder?path=", false, true, false},
      {"POST", "/note/privacy?value=locked&path=", false, false, false},
      {"POST", "/note/save", true, false, false},
      {"POST", "/note/rename", true, false, false},
  };
  const auto before = read_file(s.vault() / "keep.md");
  for (const auto &r : routes)
    for (const auto &b : bad) {
      if (r.folder_route && std::string(b.name) == "a folder where a note is meant") continue;
      if (r.root_when_empty && b.path.empty()) continue;
      SCOPED_TRACE(std::string(r.method) + " " + r.target + " " + b.name);
      const auto res = r.in_body ? call(r.method, r.target,
                                        ordered_json{{"path", b.path}, {"content", "x"}, {"new_name", "z"}}.dump())
                                 : call(r.method, r.target + pct(b.path));
      ASSERT_TRUE(res) << httplib::to_string(res.error());
      EXPECT_EQ(res->status, 400) << res->body;
      const auto body = json_of(res);
      ASSERT_TRUE(body.contains("detail")) << res->body;
      EXPECT_NE(body["detail"].get<std::string>().find(b.detail), std::string::npos) << body["detail"];
    }
  // A new folder cannot be made outside the vault or with an overlong name either.
  for (const std::string p : {std::string("../out"), long_name}) {
    SCOPED_TRACE("POST /folder " + p);
    const auto res = call("POST", "/folder?path=" + pct(p));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << res->body;
  }
  EXPECT_EQ(read_file(s.vault() / "keep.md"), before);
  EXPECT_TRUE(fs::is_directory(s.vault() / "Notes"));
  EXPECT_FALSE(fs::exists(s.root() / "out"));
  for (const auto &r : routes) {
    const std::string path = r.target.substr(0, r.target.find('?'));
    const std::string logged = std::string(r.method) + " " + path + " failed";
    EXPECT_EQ(s.stderr_text().find(logged), std::string::npos) << s.stderr_text();
  }
}

TEST_F(RefusedPaths, ANewNameObeysThePathRules) {
  using namespace std::string_literals;
  struct Case {
    const char *name;
    std::string new_name;
    std::string detail;
  } cases[] = {
      {"NUL before another extension", "k2.md\0.txt"s, "'k2.md\\x00.txt'"},
      {"two lines", "two\nlines", "'two\\nlines'"},
      {"NUL at the end", "evil.sh\0"s, "'evil.sh\\x00'"},
      {"a folder in the name", "../k.md", "a name cannot hold a folder: '../k.md'"},
      {"a 256-byte name", std::string(256, 'k'), "name too long (over 255 bytes)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto res = call("POST", "/note/rename", ordered_json{{"path", "keep.md"}, {"new_name", c.new_name}}.dump());
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 400) << res->body;
    EXPECT_NE(json_of(res)["detail"].get<std::string>().find(c.detail), std::string::npos) << res->body;
    EXPECT_EQ(read_file(s.vault() / "keep.md"), "keep me");
  }
  EXPECT_FALSE(fs::exists(s.vault() / "k2.md"));
  // A name without ".md" still names a note.
  const auto res = call("POST", "/note/rename", R"({"path":"keep.md","new_name":"kept"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(json_of(res), (ordered_json{{"path", "kept.md"}, {"relinked_notes", 0}}));
}

TEST_F(RefusedPaths, ANoteThatIsNotUtf8OpensReadOnlyAndIsNeverSavedOver) {
  const std::string bytes = "caf\xe9 ok\n\xff\xfe end\n";
  write_file(s.vault() / "latin1.md", bytes);
  auto res = cli.Get("/note?path=latin1.md");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  const auto body = json_of(res);
  EXPECT_EQ(body["content"], "caf\uFFFD ok\n\uFFFD\uFFFD end\n");
  EXPECT_EQ(body["read_only"], true);
  EXPECT_NE(body["notice"].get<std::string>().find("not valid UTF-8"), std::string::npos);
  // A valid note says nothing of the kind.
  EXPECT_FALSE(json_of(cli.Get("/note?path=keep.md")).contains("read_only"));

  const std::string shown = body["content"];
  for (const auto &save : {ordered_json{{"path", "latin1.md"}, {"content", shown}},
                           ordered_json{{"path", "latin1.md"}, {"content", "x"}, {"base", "0"}}}) {
    SCOPED_TRACE(save.dump());
    res = call("POST", "/note/save", save.dump());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << res->body;
    EXPECT_EQ(json_of(res)["detail"],
              "'latin1.md' is not valid UTF-8: it opens read-only, and writes to it are refused");
    EXPECT_EQ(read_file(s.vault() / "latin1.md"), bytes);
  }
}

TEST_F(RefusedPaths, ASaveWhoseVersionCannotBeKeptGoesThroughAndSaysHistoryIsPaused) {
  auto save = [&](const char *text) {
    return call("POST", "/note/save", ordered_json{{"path", "keep.md"}, {"content", text}}.dump());
  };
  ASSERT_EQ(save("first")->status, 200);
  // Versions cannot be stored: where their chunks go there is a file. Each save below follows a
  // change made by another program, so each one has a version to keep.
  // Moved aside in one step rather than removed entry by entry: a background prune may still be
  // working in the folder, and a removal racing it fails with "not empty".
  fs::rename(s.data_dir() / "history" / "chunks", s.data_dir() / "history" / "chunks-aside");
  write_file(s.data_dir() / "history" / "chunks", "not a folder");
  write_file(s.vault() / "keep.md", "changed elsewhere");
  auto res = save("second");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(json_of(res), (ordered_json{{"path", "keep.md"}, {"saved", true}, {"history_paused", "Not a directory"}}));
  EXPECT_EQ(read_file(s.vault() / "keep.md"), "second");
  fs::remove(s.data_dir() / "history" / "chunks");
  write_file(s.vault() / "keep.md", "changed elsewhere again");
  // Opening the note keeps the outside text as a version first, so the save below has no version
  // left to keep: storing its own text is what shows that history works again.
  ASSERT_EQ(call("GET", "/note?path=keep.md", "")->status, 200);
  res = save("third");
  ASSERT_TRUE(res);
  EXPECT_EQ(json_of(res), (ordered_json{{"path", "keep.md"}, {"saved", true}}));
}

}  // namespace
