/*
 * Starts one server over a small vault once for the whole suite and checks the routes that list
 * notes and folders, show a folder's contents, search full text and tags, and refuse bad query
 * fields with 422. Each test reads from the same unchanged vault through the static `get` helper,
 * so the tests may run in any order. The vault mixes a dot-named note, a System folder, a .git
 * folder and an upper-case ".MD" file, so each route's expectations show which of them it lists.
 * The last test starts its own server, because it writes different files.
 */
#include <gtest/gtest.h>

#include "tests/support/sidecar.h"

using ossel::test::json_of;
using ossel::test::sidecar;
using ossel::test::write_file;
using json = nlohmann::ordered_json;

namespace {

// One server over one small vault for all the route tests below.
class SearchRoutes : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test. It writes every fixture before any request, so every
  // test sees the same vault.
  static void SetUpTestSuite() {
    s = new sidecar();
    const auto v = s->vault();
    write_file(v / "plan.md", "the plan\n#Health and #work");
    write_file(v / "Notes" / "week.md", "tags : #work\nplan plan plan\n- health check");
    write_file(v / "Notes" / "A.MD", "plan in an upper-case file");
    write_file(v / "Notes" / ".hidden.md", "hidden #secret");
    write_file(v / "System" / "ChatLog" / "2026-01-01.md", "plan #work #work");
    write_file(v / ".git" / "x.md", "plan");
    // An empty folder, so the listings can show a folder that holds no notes.
    std::filesystem::create_directories(v / "Empty");
  }
  // Deleting the shared server after the last test stops it; resetting the pointer keeps a stale
  // pointer from being used.
  static void TearDownTestSuite() {
    delete s;
    s = nullptr;
  }
  // On no response it records a failure and returns an empty value. The body is parsed with
  // exceptions off, so a body that is not JSON gives a discarded value instead of throwing.
  static json get(const std::string &url, int status = 200) {
    auto res = s->client().Get(url);
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    if (!res) return {};
    EXPECT_EQ(res->status, status) << url << ": " << res->body;
    return json::parse(res->body, nullptr, false);
  }
  static sidecar *s;
};
sidecar *SearchRoutes::s = nullptr;

// Sorts the strings, so the comparison does not depend on the order the route lists them in.
std::vector<std::string> sorted_strings(const json &arr) {
  std::vector<std::string> out;
  for (const auto &x : arr) out.push_back(x.get<std::string>());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(SearchRoutes, NotesAndFolders) {
  // A.MD and .git/x.md are left out, while the dot-named note and the System note are listed.
  EXPECT_EQ(sorted_strings(get("/notes")["notes"]),
            (std::vector<std::string>{"Notes/.hidden.md", "Notes/week.md", "System/ChatLog/2026-01-01.md", "plan.md"}));
  // Compared as exact text, so the order counts: the nested System/ChatLog is included and .git is
  // not.
  EXPECT_EQ(get("/folders").dump(), R"({"folders":["Empty","Notes","System","System/ChatLog"]})");
}

// Whole replies are compared as text, so key order and item order (folders before notes) are
// checked too. Both "" and "." list the root but echo the path as given, and a missing folder
// gives empty items rather than an error.
TEST_F(SearchRoutes, FolderContents) {
  struct Case {
    const char *name;
    const char *url;
    const char *want;
  } cases[] = {
      {"root by default", "/folder",
       R"({"path":"","items":[{"name":"Empty","kind":"folder"},{"name":"Notes","kind":"folder"},)"
       R"({"name":"System","kind":"folder"},{"name":"plan.md","kind":"note"}]})"},
      {"dot is the root", "/folder?path=.",
       R"({"path":".","items":[{"name":"Empty","kind":"folder"},{"name":"Notes","kind":"folder"},)"
       R"({"name":"System","kind":"folder"},{"name":"plan.md","kind":"note"}]})"},
      {"a folder", "/folder?path=Notes",
       R"({"path":"Notes","items":[{"name":"A.MD","kind":"note"},{"name":"week.md","kind":"note"}]})"},
      {"a missing folder", "/folder?path=Nope", R"({"path":"Nope","items":[]})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get(c.url).dump(), c.want);
  }
}

TEST_F(SearchRoutes, FolderOutsideTheVaultIsRefusedAndTheServerGoesOn) {
  auto res = s->client().Get("/folder?path=../..");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json_of(res)["detail"], "path escapes the vault: '../..'");
  // A normal request right after the refusal shows the server still answers.
  EXPECT_EQ(get("/folder?path=Empty").dump(), R"({"path":"Empty","items":[]})");
}

TEST_F(SearchRoutes, FullTextSearch) {
  // The query " plan " arrives with spaces on both sides and is echoed back trimmed to "plan".
  const auto body = get("/search?q=%20plan%20");
  EXPECT_EQ(body["q"], "plan");
  ASSERT_EQ(body["results"].size(), 2u);  // System, dot-folders and ".MD" files are left out
  EXPECT_EQ(body["results"][0].dump(), R"({"path":"plan.md","snippet":"the plan\n#Health and #work"})");
  EXPECT_EQ(body["results"][1]["path"], "Notes/week.md");
  // limit=1 cuts the two matches down to one.
  EXPECT_EQ(get("/search?q=plan&limit=1")["results"].size(), 1u);
  EXPECT_EQ(get("/search?q=nothing-like-this").dump(), R"({"q":"nothing-like-this","results":[]})");
}

// A query starting with '#' searches tags and gives empty snippets. week.md's "- health check"
// names the word but holds no tag, so only plan.md matches "#Health".
TEST_F(SearchRoutes, SearchEdgeCases) {
  struct Case {
    const char *name;
    const char *url;
    const char *want;
  } cases[] = {
      {"blank query", "/search?q=%20%20%20", R"({"q":"","results":[]})"},
      {"tag form: the tag, not a bullet naming the word", "/search?q=%23Health",
       R"({"q":"#Health","results":[{"path":"plan.md","snippet":""}]})"},
      {"tag form ignores letter case", "/search?q=%23health",
       R"({"q":"#health","results":[{"path":"plan.md","snippet":""}]})"},
      {"tag form with the limit", "/search?q=%23work&limit=1",
       R"({"q":"#work","results":[{"path":"plan.md","snippet":""}]})"},
      {"words apart are no match by default", "/search?q=health%20plan", R"({"q":"health plan","results":[]})"},
      {"nor when all_words is off", "/search?q=health%20plan&all_words=false", R"({"q":"health plan","results":[]})"},
      {"all_words: every word, any order, points added up", "/search?q=health%20plan&all_words=1",
       R"({"q":"health plan","results":[{"path":"Notes/week.md","snippet":"tags : #work\nplan plan plan\n- health check"},)"
       R"({"path":"plan.md","snippet":"the plan\n#Health and #work"}]})"},
      {"all_words with the limit", "/search?q=plan%20health&all_words=true&limit=1",
       R"({"q":"plan health","results":[{"path":"Notes/week.md","snippet":"tags : #work\nplan plan plan\n- health check"}]})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get(c.url).dump(), c.want);
  }
}

TEST_F(SearchRoutes, TagSearchAndTagList) {
  // "##work" comes back as "work", so leading '#' signs are stripped. plan.md is listed before
  // Notes/week.md.
  EXPECT_EQ(get("/search/tags?tag=%23%23work").dump(), R"({"tag":"work","notes":["plan.md","Notes/week.md"]})");
  EXPECT_EQ(get("/search/tags?tag=work&limit=1").dump(), R"({"tag":"work","notes":["plan.md"]})");
  EXPECT_EQ(get("/search/tags?tag=%20work")["tag"], " work");  // no trimming here
  // #work counts 4: one in plan.md, one in week.md, and two in the ChatLog note. So tags in System
  // and in dot-named notes count, each occurrence once.
  EXPECT_EQ(get("/tags").dump(), R"({"tags":[["#work",4],["#Health",1],["#secret",1]]})");
}

// Each bad request gives a 422 whose detail holds exactly one entry naming the query field and the
// kind of error.
TEST_F(SearchRoutes, MissingOrMistypedFieldsAre422) {
  struct Case {
    const char *name;
    const char *url;
    const char *field;
    const char *type;
  } cases[] = {
      {"search without q", "/search", "q", "missing"},
      {"search limit not a number", "/search?q=plan&limit=ten", "limit", "int_parsing"},
      {"search limit not whole", "/search?q=plan&limit=1.5", "limit", "int_parsing"},
      {"search all_words not a boolean", "/search?q=plan&all_words=maybe", "all_words", "bool_parsing"},
      {"tag search without tag", "/search/tags", "tag", "missing"},
      {"tag search limit not a number", "/search/tags?tag=work&limit=x", "limit", "int_parsing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = get(c.url, 422);
    ASSERT_TRUE(body["detail"].is_array());
    ASSERT_EQ(body["detail"].size(), 1u);
    // For the limit cases the expected text is ["query","limit"].
    EXPECT_EQ(body["detail"][0]["loc"].dump(), std::string(R"(["query",")") + c.field + "\"]");
    EXPECT_EQ(body["detail"][0]["type"], c.type);
  }
}

// Uses its own server, because it writes a different vault. Names with non-ASCII letters, quotes,
// a backslash and a tab must come back through the JSON listing unchanged.
TEST(SearchRoutesNames, PathsNeedingEscapesSurviveTheListing) {
  sidecar s;
  const std::vector<std::string> names = {"Café.md", "say \"hi\".md", "back\\slash.md", "tab\there.md"};
  for (const auto &n : names) write_file(s.vault() / "Ünï" / n, "x");
  const auto body = json_of(s.client().Get("/notes"));
  std::vector<std::string> got;
  for (const auto &p : body["notes"]) got.push_back(p.get<std::string>());
  std::vector<std::string> want;
  for (const auto &n : names) want.push_back("Ünï/" + n);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // The dump keeps "Ünï" as raw UTF-8, so the exact text comparison also checks the folder name's
  // bytes.
  EXPECT_EQ(json_of(s.client().Get("/folders")).dump(), R"({"folders":["Ünï"]})");
}
